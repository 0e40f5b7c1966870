#include "rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include "exchange/quoting.h"
#include "exchange/response_panel.h"
#include "inspection/json_error.h"
#include "inspection/reply_file.h"
#include "inspection/request_check.h"

namespace cardreader::sim {

namespace {

using Json = nlohmann::json;

// A reason a rule cannot be used; caught where the rule is named.
struct BadRule {
  std::string why;
};

void OnlyMembers(const Json& object, const std::vector<std::string_view>& known,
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

// A limit as a message gives it: the largest whole number as 2^64 - 1, since its 20 digits in a
// row would read as a card number, and be masked as one.
std::string LimitText(std::uint64_t limit) {
  return limit == UINT64_MAX ? "2^64 - 1" : std::to_string(limit);
}

std::uint64_t Whole(const Json& value, std::string_view what, std::uint64_t least,
                    std::uint64_t most) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() < least ||
      value.get<std::uint64_t>() > most) {
    throw BadRule{std::string(what) + " must be a whole number from " + LimitText(least) + " to " +
                  LimitText(most)};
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

// One member's condition: its text exactly, {"regex": ...} for a full match, and for the amount
// {"from": A, "to": B} or {"ends_with": DIGITS}.
TextMatch MemberMatch(const Json& value, std::string_view name, bool amount) {
  const std::string what = "\"" + std::string(name) + "\"";
  TextMatch match;
  if (value.is_string()) {
    match.exactly = value.get<std::string>();
  } else if (value.is_object() && value.contains("regex")) {
    OnlyMembers(value, {"regex"}, what);
    const std::string pattern = Text(value["regex"], what + " \"regex\"");
    // The pattern is compiled as written first: the anchored form's wrapper would have its own
    // parenthesis taken into the error ("[" read as a class holding it) and its offset.
    const QString text = QString::fromStdString(pattern);
    if (const QRegularExpression given(text); !given.isValid()) {
      throw BadRule{what +
                    " \"regex\" is not a regular expression: " + given.errorString().toStdString() +
                    " at character " + std::to_string(given.patternErrorOffset())};
    }
    QRegularExpression regex(QRegularExpression::anchoredPattern(text));
    if (!regex.isValid()) {
      throw BadRule{what + " \"regex\" cannot be matched whole: it ends inside \\Q or a comment"};
    }
    regex.optimize();
    match.regex = std::move(regex);
  } else if (amount && value.is_object() && value.contains("ends_with")) {
    OnlyMembers(value, {"ends_with"}, what);
    match.ends_with = Text(value["ends_with"], what + " \"ends_with\"");
    // An empty ending would match every amount, and an amount of anything but digits none.
    if (match.ends_with->empty() ||
        match.ends_with->find_first_not_of("0123456789") != std::string::npos) {
      throw BadRule{what + " \"ends_with\" must be ASCII digits, one or more"};
    }
  } else if (amount && value.is_object()) {
    match.range = Range(value, what, 0, UINT64_MAX);
  } else {
    throw BadRule{what + " must be a string (the text exactly), {\"regex\": PATTERN}" +
                  (amount ? ", {\"from\": A, \"to\": B} or {\"ends_with\": DIGITS}" : "")};
  }
  return match;
}

RuleMatch Match(const Json& value) {
  std::vector<std::string_view> known{"request"};
  for (const auto& [name, member] : kMatchMembers) known.push_back(name);
  OnlyMembers(value, known, "\"match\"");
  RuleMatch match;
  for (std::size_t i = 0; i < kMatchMembers.size(); ++i) {
    const std::string name(kMatchMembers[i].first);
    if (value.contains(name)) match.members[i] = MemberMatch(value[name], name, name == "amount");
  }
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

// "fields": {"TraceNumber": "777001"}: reply keys and their texts; the codes are the outcome's.
FixedFields Fields(const Json& value) {
  if (!value.is_object()) throw BadRule{"\"fields\" must be a JSON object"};
  FixedFields fields;
  for (const auto& [key, text] : value.items()) {
    const bool known = std::any_of(kReplyKeys.begin(), kReplyKeys.end(),
                                   [&key](const ReplyKey& k) { return k.key == key; });
    if (!known || key == "ReasonCode" || key == "ReturnCode") {
      throw BadRule{"\"fields\" has \"" + key +
                    "\", which is not a reply field it may fix (the reply keys but ReasonCode and "
                    "ReturnCode, which the outcome sets)"};
    }
    fields.emplace_back(key, Text(text, "\"fields\" \"" + key + "\""));
  }
  return fields;
}

// What a rule gives each of its answers, unless the answer gives its own.
struct AnswerDefaults {
  NumberRange delay;
  FixedFields fields;
};

// One answer: "OUTCOME", {"outcome": "OUTCOME"} or {"replay": FILE, "speed": X}, with its own
// "delay_ms" and "fields" or the rule's.
Answer ReadAnswer(const Json& value, const AnswerDefaults& defaults, const QDir& folder,
                  std::vector<QString>& recordings) {
  NumberRange delay = defaults.delay;
  std::string outcome_name;
  Answer answer;
  answer.fields = defaults.fields;
  if (value.is_string()) {
    outcome_name = value.get<std::string>();
  } else if (value.is_object()) {
    OnlyMembers(value, {"outcome", "replay", "speed", "delay_ms", "fields"}, "an answer");
    if (value.contains("delay_ms")) delay = Delay(value["delay_ms"]);
    if (value.contains("fields")) answer.fields = Fields(value["fields"]);
    if (value.contains("outcome") == value.contains("replay")) {
      throw BadRule{"an answer needs either \"outcome\" or \"replay\""};
    }
    if (value.contains("outcome")) {
      if (value.contains("speed")) throw BadRule{"\"speed\" applies to \"replay\" only"};
      outcome_name = Text(value["outcome"], "\"outcome\"");
    } else {
      if (value.contains("fields")) throw BadRule{"\"fields\" apply to an outcome, not a replay"};
      const std::string file = Text(value["replay"], "\"replay\"");
      double speed = 1;
      if (value.contains("speed")) {
        if (!value["speed"].is_number() || !IsReplaySpeed(value["speed"].get<double>())) {
          throw BadRule{"\"speed\" must be a number from 0.001 to 1000"};
        }
        speed = value["speed"].get<double>();
      }
      const QString path = QDir::cleanPath(folder.filePath(QString::fromStdString(file)));
      // Named as written, and where it was looked for.
      Expected<Replay> loaded =
          LoadReplay(path, speed,
                     "the recording " + QuotedInput(file) + " (at " +
                         QuotedName(QDir::toNativeSeparators(path).toStdString()) + ")");
      if (!loaded) throw BadRule{loaded.error()};
      recordings.push_back(path);
      answer.reply = std::make_shared<const Replay>(std::move(*loaded));
      answer.name = "replay " + file;
      answer.fields.clear();
    }
  } else {
    throw BadRule{
        "an answer must be an outcome (\"approved\", \"device:124\", ...), an object with "
        "\"outcome\" or \"replay\", or a list of these"};
  }
  if (!outcome_name.empty() || answer.name.empty()) {
    const std::optional<Outcome> outcome = ParseOutcome(outcome_name);
    if (!outcome) {
      throw BadRule{QuotedInput(outcome_name) + " is not an outcome (" + OutcomeForms() + ")"};
    }
    answer.reply = *outcome;
    answer.name = outcome_name;
  }
  answer.shortest_delay = std::chrono::milliseconds(delay.from);
  answer.longest_delay = std::chrono::milliseconds(delay.to);
  return answer;
}

// The members a rule and the default share: "answer" (one, or a list for a sequence),
// "delay_ms" and "fields".
std::vector<Answer> ReadAnswers(const Json& rule, const QDir& folder,
                                std::vector<QString>& recordings) {
  if (!rule.contains("answer")) throw BadRule{"it has no \"answer\""};
  AnswerDefaults defaults;
  if (rule.contains("delay_ms")) defaults.delay = Delay(rule["delay_ms"]);
  if (rule.contains("fields")) defaults.fields = Fields(rule["fields"]);
  const Json& answer = rule["answer"];
  std::vector<Answer> answers;
  if (answer.is_array()) {
    if (answer.empty()) throw BadRule{"its \"answer\" list is empty"};
    for (const Json& each : answer)
      answers.push_back(ReadAnswer(each, defaults, folder, recordings));
  } else {
    answers.push_back(ReadAnswer(answer, defaults, folder, recordings));
  }
  return answers;
}

// "times": N, or {"min": A, "max": B}.
NumberRange Times(const Json& value) {
  if (!value.is_object()) {
    const std::uint64_t n = Whole(value, "\"times\"", 0, UINT64_MAX);
    return {n, n};
  }
  OnlyMembers(value, {"min", "max"}, "\"times\"");
  if (!value.contains("min") && !value.contains("max")) {
    throw BadRule{"\"times\" needs \"min\", \"max\" or both"};
  }
  const NumberRange times{
      value.contains("min") ? Whole(value["min"], "\"times\" \"min\"", 0, UINT64_MAX) : 0,
      value.contains("max") ? Whole(value["max"], "\"times\" \"max\"", 0, UINT64_MAX) : UINT64_MAX};
  if (times.from > times.to) throw BadRule{"\"times\" \"min\" is above its \"max\""};
  return times;
}

constexpr const char* kDefaultRuleName = "default";

// Whether `amount` is ASCII digits, of any length, whose number lies in `range`.
bool AmountInRange(std::string_view amount, const NumberRange& range) {
  if (amount.empty() || amount.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  // Leading zeros dropped, but an amount of zeros only is 0, not empty.
  amount.remove_prefix(std::min(amount.find_first_not_of('0'), amount.size() - 1));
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

// Notes the first member named twice in the rules file's JSON, as the reader goes through it
// once. (The reader's own callback would do the same, but it looks through the whole list of
// rules again at the end of each rule: a file of 50,000 rules took minutes.)
class RepeatedMembers final : public nlohmann::json_sax<Json> {
 public:
  explicit RepeatedMembers(std::optional<RepeatedMember>& repeated) : repeated_(repeated) {}

  bool start_object(std::size_t) override {
    names_.emplace_back();
    if (names_.size() == 2 && top_member_ == "rules") ++rule_;
    return true;
  }
  bool end_object() override {
    names_.pop_back();
    return true;
  }
  bool key(string_t& name) override {
    if (names_.size() == 1) top_member_ = name;
    if (!names_.back().insert(name).second && !repeated_) {
      const bool inside = names_.size() > 1;
      repeated_ = RepeatedMember{inside && top_member_ == "rules" ? rule_ : 0,
                                 inside && top_member_ == "default", name};
    }
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::optional<RepeatedMember>& repeated_;
  std::vector<std::set<std::string>> names_;  // of each object open, the outermost first
  std::string top_member_;
  std::size_t rule_ = 0;
};

// Reads the rules file's JSON, noting the first member named twice.
Json ParseRules(const std::string& bytes, std::optional<RepeatedMember>& repeated) {
  Json document = Json::parse(bytes);
  RepeatedMembers note(repeated);
  Json::sax_parse(bytes, &note);
  return document;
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
  return {outcome, OutcomeName(outcome), outcome.delay, outcome.delay, {}};
}

RuleBook AnswerEveryRequest(Answer answer) {
  return RuleBook({}, Rule{kDefaultRuleName, {}, {std::move(answer)}, false, std::nullopt});
}

RuleBook::RuleBook(std::vector<Rule> rules, Rule fallback)
    : rules_(std::move(rules)), fallback_(std::move(fallback)) {}

bool TextMatch::Holds(const std::optional<std::string>& text) const {
  if (!text) return false;
  if (exactly) return *text == *exactly;
  if (regex) return regex->match(QString::fromStdString(*text)).hasMatch();
  if (ends_with) return text->ends_with(*ends_with);
  return range && AmountInRange(*text, *range);
}

Choice Choose(const RuleBook& rules, const ReceivedRequest& request, std::uint64_t number,
              Tally& tally) {
  const std::vector<Rule>& all = rules.Rules();
  tally.used.resize(all.size() + 1);
  std::size_t chosen = 0;
  for (; chosen < all.size(); ++chosen) {
    const RuleMatch& match = all[chosen].match;
    bool holds = !match.request || match.request->Contains(number);
    for (std::size_t i = 0; holds && i < kMatchMembers.size(); ++i) {
      holds = !match.members[i] || match.members[i]->Holds(request.Text(kMatchMembers[i].second));
    }
    if (holds) break;
  }
  const Rule& rule = chosen < all.size() ? all[chosen] : rules.Fallback();
  ++tally.used[chosen];
  // A till is its PcID as sent: a PcID that is no string (5, 6) or none at all is a till of its
  // own, not the one whose PcID is "", nor one with every other number.
  std::string till;
  if (const RequestMember* pc_id =
          request.members && rule.per_till ? FindMember(*request.members, "PcID") : nullptr) {
    till = (pc_id->is_string ? "s" : "v") + pc_id->value;
  }
  std::size_t& turn = tally.turns[{chosen, std::move(till)}];
  const Answer& answer = rule.answers[std::min(turn, rule.answers.size() - 1)];
  ++turn;
  std::uniform_int_distribution<long long> draw(answer.shortest_delay.count(),
                                                answer.longest_delay.count());
  return {rule.name, answer, std::chrono::milliseconds(draw(tally.random))};
}

std::vector<std::pair<std::string, std::uint64_t>> RuleCounts(const RuleBook& rules,
                                                              const Tally& tally) {
  std::vector<std::pair<std::string, std::uint64_t>> counts;
  const std::vector<Rule>& all = rules.Rules();
  for (std::size_t i = 0; i <= all.size(); ++i) {
    counts.emplace_back(i < all.size() ? all[i].name : rules.Fallback().name,
                        i < tally.used.size() ? tally.used[i] : 0);
  }
  return counts;
}

std::vector<std::string> UnmetCounts(const RuleBook& rules, const Tally& tally) {
  std::vector<std::string> findings;
  const auto counts = RuleCounts(rules, tally);
  for (std::size_t i = 0; i < rules.Rules().size(); ++i) {
    const std::optional<NumberRange>& times = rules.Rules()[i].times;
    const std::uint64_t used = counts[i].second;
    if (!times || times->Contains(used)) continue;
    std::string wanted = std::to_string(times->from);
    if (times->to != times->from) {
      wanted = times->to == UINT64_MAX ? "at least " + wanted
                                       : wanted + " to " + std::to_string(times->to);
    }
    findings.push_back("the rule \"" + counts[i].first + "\" was used " + std::to_string(used) +
                       (used == 1 ? " time" : " times") + ": it must be used " + wanted);
  }
  return findings;
}

Expected<ReadBook> ReadRules(const QString& path, const Answer& command_line,
                             bool command_line_given) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return Unexpected{"cannot read it: " + file.errorString().toStdString()};
  }
  return ReadRulesDocument(file.readAll().toStdString(), QFileInfo(path).absoluteDir(),
                           command_line, command_line_given);
}

Expected<ReadBook> ReadRulesDocument(const std::string& bytes, const QDir& folder,
                                     const Answer& command_line, bool command_line_given) {
  Json document;
  std::optional<RepeatedMember> repeated;
  try {
    document = ParseRules(bytes, repeated);
  } catch (const Json::exception& error) {
    return Unexpected{"not JSON: " + JsonErrorText(error, bytes)};
  }
  std::vector<QString> recordings;
  std::string where;
  // Which rule a reason is about, before it.
  const auto failed = [&where](const std::string& why) {
    return Unexpected{where.empty() ? why : where + ": " + why};
  };
  try {
    OnlyMembers(document, {"rules", "default"}, "the file");
    RefuseRepeated(repeated, 0, false);
    if (!document.contains("rules") || !document["rules"].is_array()) {
      throw BadRule{"it needs \"rules\", a list of rules"};
    }
    std::vector<Rule> rules;
    rules.reserve(document["rules"].size());
    std::size_t number = 0;
    for (const Json& each : document["rules"]) {
      ++number;
      Rule rule;
      rule.name = "rule " + std::to_string(number);
      where = rule.name;
      if (each.is_object() && each.contains("name")) {
        rule.name = Text(each["name"], "\"name\"");
        where += " (" + QuotedInput(rule.name) + ")";
      }
      OnlyMembers(each, {"name", "match", "answer", "delay_ms", "fields", "per_till", "times"},
                  "a rule");
      RefuseRepeated(repeated, number, false);
      if (each.contains("match")) rule.match = Match(each["match"]);
      if (each.contains("per_till")) {
        if (!each["per_till"].is_boolean()) throw BadRule{"\"per_till\" must be true or false"};
        rule.per_till = each["per_till"].get<bool>();
      }
      if (each.contains("times")) rule.times = Times(each["times"]);
      rule.answers = ReadAnswers(each, folder, recordings);
      rules.push_back(std::move(rule));
    }
    Rule fallback{kDefaultRuleName, {}, {command_line}, false, std::nullopt};
    if (document.contains("default")) {
      where = "the default";
      if (command_line_given) {
        throw BadRule{
            "the file names a default answer, and so does the command line (--outcome, --delay "
            "or --replay): give one"};
      }
      OnlyMembers(document["default"], {"answer", "delay_ms", "fields"}, "the default");
      RefuseRepeated(repeated, 0, true);
      fallback.answers = ReadAnswers(document["default"], folder, recordings);
    }
    return ReadBook{RuleBook(std::move(rules), std::move(fallback)), std::move(recordings)};
  } catch (const BadRule& bad) {
    return failed(bad.why);
  } catch (const Json::exception& error) {  // a number that does not fit, for one
    return failed(JsonErrorText(error, {}));
  }
}

}  // namespace cardreader::sim
