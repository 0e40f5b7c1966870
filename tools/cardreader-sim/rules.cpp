#include "rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "exchange/quoting.h"
#include "inspection/reply_file.h"
#include "inspection/request_check.h"

namespace cardreader::sim {

namespace {

using Json = nlohmann::json;

// A reason a rule cannot be used; caught where the rule is named.
struct BadRule {
  std::string why;
};

void OnlyMembers(const Json& object, std::initializer_list<std::string_view> known,
                 std::string_view what) {
  if (!object.is_object()) throw BadRule{std::string(what) + " must be a JSON object"};
  for (const auto& [name, value] : object.items()) {
    bool listed = false;
    for (const std::string_view k : known) listed = listed || name == k;
    if (!listed) {
      std::string names;
      for (const std::string_view k : known) names += (names.empty() ? "" : ", ") + std::string(k);
      throw BadRule{std::string(what) + " has a member " + QuotedInput(name) +
                    " that it does not know (" + names + ")"};
    }
  }
}

std::uint64_t Whole(const Json& value, std::string_view what, std::uint64_t least,
                    std::uint64_t most) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() < least ||
      value.get<std::uint64_t>() > most) {
    throw BadRule{std::string(what) + " must be a whole number from " + std::to_string(least) +
                  " to " + std::to_string(most)};
  }
  return value.get<std::uint64_t>();
}

std::string Text(const Json& value, std::string_view what) {
  if (!value.is_string()) throw BadRule{std::string(what) + " must be a string"};
  return value.get<std::string>();
}

// {"from": A, "to": B}, both whole numbers, A not above B.
NumberRange Range(const Json& value, std::string_view what, std::uint64_t least,
                  std::uint64_t most) {
  OnlyMembers(value, {"from", "to"}, what);
  if (!value.contains("from") || !value.contains("to")) {
    throw BadRule{std::string(what) + " needs both \"from\" and \"to\""};
  }
  const NumberRange range{Whole(value["from"], std::string(what) + " \"from\"", least, most),
                          Whole(value["to"], std::string(what) + " \"to\"", least, most)};
  if (range.from > range.to) {
    throw BadRule{std::string(what) + " \"from\" is above its \"to\""};
  }
  return range;
}

// "delay_ms": N, or {"from": A, "to": B} for a random delay in that range.
NumberRange Delay(const Json& value) {
  if (value.is_object()) return Range(value, "\"delay_ms\"", 0, kLongestDelayMs);
  const std::uint64_t ms = Whole(value, "\"delay_ms\"", 0, kLongestDelayMs);
  return {ms, ms};
}

RuleMatch Match(const Json& value) {
  OnlyMembers(value, {"amount", "pc_id", "request"}, "\"match\"");
  RuleMatch match;
  if (value.contains("amount")) {
    const Json& amount = value["amount"];
    if (amount.is_string()) {
      match.amount = amount.get<std::string>();
    } else if (amount.is_object() && amount.contains("ends_with")) {
      OnlyMembers(amount, {"ends_with"}, "\"amount\"");
      match.amount_ends_with = Text(amount["ends_with"], "\"amount\" \"ends_with\"");
      // An empty ending would match every amount, and an amount of anything but digits none.
      if (match.amount_ends_with->empty() ||
          match.amount_ends_with->find_first_not_of("0123456789") != std::string::npos) {
        throw BadRule{"\"amount\" \"ends_with\" must be ASCII digits, one or more"};
      }
    } else if (amount.is_object()) {
      match.amount_range = Range(amount, "\"amount\"", 0, UINT64_MAX);
    } else {
      throw BadRule{
          "\"amount\" must be a string (the amount exactly), {\"from\": A, \"to\": B} or "
          "{\"ends_with\": DIGITS}"};
    }
  }
  if (value.contains("pc_id")) match.pc_id = Text(value["pc_id"], "\"pc_id\"");
  if (value.contains("request")) {
    const Json& request = value["request"];
    if (request.is_object()) {
      // Requests are numbered from 1: a 0 would never match.
      match.request = Range(request, "\"request\"", 1, UINT64_MAX);
    } else {
      const std::uint64_t number = Whole(request, "\"request\"", 1, UINT64_MAX);
      match.request = NumberRange{number, number};
    }
  }
  return match;
}

// One answer: "OUTCOME", {"outcome": "OUTCOME"} or {"replay": FILE, "speed": X}, with its own
// "delay_ms" or the rule's.
Answer ReadAnswer(const Json& value, const NumberRange& rule_delay, const QDir& folder) {
  NumberRange delay = rule_delay;
  std::string outcome_name;
  Answer answer;
  if (value.is_string()) {
    outcome_name = value.get<std::string>();
  } else if (value.is_object()) {
    OnlyMembers(value, {"outcome", "replay", "speed", "delay_ms"}, "an answer");
    if (value.contains("delay_ms")) delay = Delay(value["delay_ms"]);
    if (value.contains("outcome") == value.contains("replay")) {
      throw BadRule{"an answer needs either \"outcome\" or \"replay\""};
    }
    if (value.contains("outcome")) {
      if (value.contains("speed")) throw BadRule{"\"speed\" applies to \"replay\" only"};
      outcome_name = Text(value["outcome"], "\"outcome\"");
    } else {
      const std::string file = Text(value["replay"], "\"replay\"");
      double speed = 1;
      if (value.contains("speed")) {
        if (!value["speed"].is_number() || !IsReplaySpeed(value["speed"].get<double>())) {
          throw BadRule{"\"speed\" must be a number from 0.001 to 1000"};
        }
        speed = value["speed"].get<double>();
      }
      const QString path = folder.filePath(QString::fromStdString(file));
      auto loaded = LoadReplay(path, speed);
      if (const auto* problem = std::get_if<RecordingError>(&loaded)) {
        throw BadRule{ProblemText("the recording " + QuotedInput(file), *problem)};
      }
      answer.reply = std::make_shared<const Replay>(std::move(std::get<Replay>(loaded)));
      answer.name = "replay " + file;
    }
  } else {
    throw BadRule{
        "an answer must be an outcome (\"approved\", \"device:124\", ...), an object with "
        "\"outcome\" or \"replay\", or a list of these"};
  }
  if (!outcome_name.empty() || answer.name.empty()) {
    const std::optional<Outcome> outcome = ParseOutcome(outcome_name);
    if (!outcome) {
      throw BadRule{QuotedInput(outcome_name) +
                    " is not an outcome (approved, device:CODE, bank:CODE, silent, no-blank, "
                    "commas-in-value, return-first, cut-last-line, late-close)"};
    }
    answer.reply = *outcome;
    answer.name = outcome_name;
  }
  answer.shortest_delay = std::chrono::milliseconds(delay.from);
  answer.longest_delay = std::chrono::milliseconds(delay.to);
  return answer;
}

// The members a rule and the default share: "answer" (one, or a list for a sequence) and
// "delay_ms".
std::vector<Answer> ReadAnswers(const Json& rule, const QDir& folder) {
  if (!rule.contains("answer")) throw BadRule{"it has no \"answer\""};
  const NumberRange delay = rule.contains("delay_ms") ? Delay(rule["delay_ms"]) : NumberRange{};
  const Json& answer = rule["answer"];
  std::vector<Answer> answers;
  if (answer.is_array()) {
    if (answer.empty()) throw BadRule{"its \"answer\" list is empty"};
    for (const Json& each : answer) answers.push_back(ReadAnswer(each, delay, folder));
  } else {
    answers.push_back(ReadAnswer(answer, delay, folder));
  }
  return answers;
}

QString Quoted(const std::string& text) { return QString::fromStdString(QuotedInput(text)); }

constexpr const char* kDefaultRuleName = "default";

// Whether `amount` is ASCII digits, of any length, whose number lies in `range`.
bool AmountInRange(std::string_view amount, const NumberRange& range) {
  if (amount.empty() || amount.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  amount.remove_prefix(std::min(amount.find_first_not_of('0'), amount.size()));
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(amount.data(), amount.data() + amount.size(), value);
  // More digits than a range's end can have: above every range.
  return error == std::errc() && range.Contains(value);
}

// A member named twice in one object of a rules file, which a JSON reader takes silently (the
// last one); where it stands: in rule `rule` (from 1), in the default, or else in the file itself.
struct RepeatedMember {
  std::size_t rule = 0;
  bool in_default = false;
  std::string name;
};

// Reads the rules file's JSON, noting the first member named twice.
Json ParseRules(const QByteArray& bytes, std::optional<RepeatedMember>& repeated) {
  std::vector<std::vector<std::string>> names;  // of each object open, the outermost first
  std::string top_member;
  std::size_t rule = 0;
  const Json::parser_callback_t note = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      names.emplace_back();
      if (names.size() == 2 && top_member == "rules") ++rule;
    } else if (event == Json::parse_event_t::object_end) {
      names.pop_back();
    } else if (event == Json::parse_event_t::key) {
      const std::string name = parsed.get<std::string>();
      if (names.size() == 1) top_member = name;
      std::vector<std::string>& met = names.back();
      if (std::find(met.begin(), met.end(), name) == met.end()) {
        met.push_back(name);
      } else if (!repeated) {
        const bool inside = names.size() > 1;
        repeated = RepeatedMember{inside && top_member == "rules" ? rule : 0,
                                  inside && top_member == "default", name};
      }
    }
    return true;
  };
  return Json::parse(bytes.constBegin(), bytes.constEnd(), note);
}

void RefuseRepeated(const std::optional<RepeatedMember>& repeated, std::size_t rule,
                    bool in_default) {
  if (repeated && repeated->rule == rule && repeated->in_default == in_default) {
    throw BadRule{QuotedInput(repeated->name) +
                  " is given more than once (a JSON reader would keep the last): give it once"};
  }
}

}  // namespace

Answer OutcomeAnswer(const Outcome& outcome) {
  return {outcome, OutcomeName(outcome), outcome.delay, outcome.delay};
}

RuleBook AnswerEveryRequest(Answer answer) {
  return RuleBook({}, Rule{kDefaultRuleName, {}, {std::move(answer)}});
}

RuleBook::RuleBook(std::vector<Rule> rules, Rule fallback) : fallback_{std::move(fallback)} {
  for (Rule& rule : rules) rules_.push_back({std::move(rule)});
}

Choice RuleBook::Next(RuleInTurn& rule) {
  const std::vector<Answer>& answers = rule.rule.answers;
  const Answer& answer = answers[std::min(rule.answered, answers.size() - 1)];
  ++rule.answered;
  std::uniform_int_distribution<long long> draw(answer.shortest_delay.count(),
                                                answer.longest_delay.count());
  return {rule.rule.name, &answer, std::chrono::milliseconds(draw(random_))};
}

Choice RuleBook::Choose(const RequestFacts& request) {
  for (RuleInTurn& rule : rules_) {
    const RuleMatch& match = rule.rule.match;
    const std::string* amount = request.amount ? &*request.amount : nullptr;
    if (match.amount && (!amount || *amount != *match.amount)) continue;
    if (match.amount_ends_with && (!amount || !amount->ends_with(*match.amount_ends_with))) {
      continue;
    }
    if (match.amount_range && (!amount || !AmountInRange(*amount, *match.amount_range))) {
      continue;
    }
    if (match.pc_id && (!request.pc_id || *request.pc_id != *match.pc_id)) continue;
    if (match.request && !match.request->Contains(request.number)) continue;
    return Next(rule);
  }
  return Next(fallback_);
}

std::variant<RuleBook, RulesError> ReadRules(const QString& path, const Answer& command_line,
                                             bool command_line_given) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return RulesError{"", "cannot read it: " + file.errorString()};
  const QByteArray bytes = file.readAll();
  Json document;
  std::optional<RepeatedMember> repeated;
  try {
    document = ParseRules(bytes, repeated);
  } catch (const Json::exception& error) {
    return RulesError{"", "not JSON: " + QString::fromStdString(JsonErrorText(error.what()))};
  }
  const QDir folder = QFileInfo(path).absoluteDir();
  QString where;
  try {
    OnlyMembers(document, {"rules", "default"}, "the file");
    RefuseRepeated(repeated, 0, false);
    if (!document.contains("rules") || !document["rules"].is_array()) {
      throw BadRule{"it needs \"rules\", a list of rules"};
    }
    std::vector<Rule> rules;
    std::size_t number = 0;
    for (const Json& each : document["rules"]) {
      ++number;
      Rule rule;
      rule.name = "rule " + std::to_string(number);
      where = QString::fromStdString(rule.name);
      if (each.is_object() && each.contains("name")) {
        rule.name = Text(each["name"], "\"name\"");
        where += " (" + Quoted(rule.name) + ")";
      }
      OnlyMembers(each, {"name", "match", "answer", "delay_ms"}, "a rule");
      RefuseRepeated(repeated, number, false);
      if (each.contains("match")) rule.match = Match(each["match"]);
      rule.answers = ReadAnswers(each, folder);
      rules.push_back(std::move(rule));
    }
    Rule fallback{kDefaultRuleName, {}, {command_line}};
    if (document.contains("default")) {
      where = "the default";
      if (command_line_given) {
        throw BadRule{
            "the file names a default answer, and so does the command line (--outcome, --delay "
            "or --replay): give one"};
      }
      OnlyMembers(document["default"], {"answer", "delay_ms"}, "the default");
      RefuseRepeated(repeated, 0, true);
      fallback.answers = ReadAnswers(document["default"], folder);
    }
    return RuleBook(std::move(rules), std::move(fallback));
  } catch (const BadRule& bad) {
    return RulesError{where, QString::fromStdString(bad.why)};
  } catch (const Json::exception& error) {  // a number that does not fit, for one
    return RulesError{where, QString::fromStdString(JsonErrorText(error.what()))};
  }
}

}  // namespace cardreader::sim
