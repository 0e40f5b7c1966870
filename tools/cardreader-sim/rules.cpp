#include "rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>

#include "exchange/counted_noun.h"
#include "exchange/quoting.h"
#include "exchange/response_panel.h"
#include "inspection/json_error.h"
#include "inspection/reply_file.h"
#include "inspection/request_check.h"

namespace cardreader::sim {

namespace {

using Json = nlohmann::json;

// The reason of a step that failed, passed on by the step that took it.
template <class T>
Unexpected Failure(const Expected<T>& failed) {
  return Unexpected{failed.error()};
}

// Member `name` of `object`, where it is given, read by `read` into `target`; a member not given
// leaves `target` as it is.
template <class Read, class Target>
Expected<void> ReadMember(const Json& object, const char* name, Read read, Target& target) {
  if (!object.contains(name)) return {};
  auto value = read(object[name]);
  if (!value) return Failure(value);
  target = std::move(*value);
  return {};
}

Expected<void> OnlyMembers(const Json& object, const std::vector<std::string_view>& known,
                           std::string_view what) {
  if (!object.is_object()) return Unexpected{std::string(what) + " must be a JSON object"};
  for (const auto& [name, value] : object.items()) {
    bool listed = false;
    for (const std::string_view k : known) listed = listed || name == k;
    if (!listed) {
      std::string names;
      for (const std::string_view k : known) names += (names.empty() ? "" : ", ") + std::string(k);
      return Unexpected{std::string(what) + " has a member " + QuotedInput(name) +
                        " that it does not know (" + names + ")"};
    }
  }
  return {};
}

// A limit as a message gives it: the largest whole number as 2^64 - 1, since its 20 digits in a
// row would read as a card number, and be masked as one.
std::string LimitText(std::uint64_t limit) {
  return limit == UINT64_MAX ? "2^64 - 1" : std::to_string(limit);
}

Expected<std::uint64_t> Whole(const Json& value, std::string_view what, std::uint64_t least,
                              std::uint64_t most) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() < least ||
      value.get<std::uint64_t>() > most) {
    return Unexpected{std::string(what) + " must be a whole number from " + LimitText(least) +
                      " to " + LimitText(most)};
  }
  return value.get<std::uint64_t>();
}

Expected<std::string> Text(const Json& value, std::string_view what) {
  if (!value.is_string()) return Unexpected{std::string(what) + " must be a string"};
  return value.get<std::string>();
}

// {"from": A, "to": B}, both whole numbers, A not above B.
Expected<NumberRange> Range(const Json& value, std::string_view what, std::uint64_t least,
                            std::uint64_t most) {
  if (auto known = OnlyMembers(value, {"from", "to"}, what); !known) return Failure(known);
  if (!value.contains("from") || !value.contains("to")) {
    return Unexpected{std::string(what) + " needs both \"from\" and \"to\""};
  }
  const Expected<std::uint64_t> from =
      Whole(value["from"], std::string(what) + " \"from\"", least, most);
  if (!from) return Failure(from);
  const Expected<std::uint64_t> to = Whole(value["to"], std::string(what) + " \"to\"", least, most);
  if (!to) return Failure(to);
  if (*from > *to) return Unexpected{std::string(what) + " \"from\" is above its \"to\""};
  return NumberRange{*from, *to};
}

// "delay_ms": N, or {"from": A, "to": B} for a random delay in that range.
Expected<NumberRange> Delay(const Json& value) {
  if (value.is_object()) return Range(value, "\"delay_ms\"", 0, kLongestDelayMs);
  const Expected<std::uint64_t> ms = Whole(value, "\"delay_ms\"", 0, kLongestDelayMs);
  if (!ms) return Failure(ms);
  return NumberRange{*ms, *ms};
}

// The forms of a member's condition, as a message lists them: for every member, and for the
// amount.
constexpr std::array<const char*, 2> kConditionForms{
    "a string (the text exactly) or {\"regex\": PATTERN}",
    "a string (the text exactly), {\"regex\": PATTERN}, {\"from\": A, \"to\": B} or "
    "{\"ends_with\": DIGITS}"};

// One member's condition: its text exactly, {"regex": ...} for a full match, and for the amount
// {"from": A, "to": B} or {"ends_with": DIGITS}.
Expected<TextMatch> MemberMatch(const Json& value, std::string_view name, bool amount) {
  const std::string what = "\"" + std::string(name) + "\"";
  if (value.is_object()) {
    // One kind of condition to a member: a mix would have one kind's reader name the other's
    // members as unknown.
    std::vector<std::string> kinds;
    for (const char* kind : {"regex", "from", "to", "ends_with"}) {
      if (value.contains(kind) && !(kind == std::string_view("to") && value.contains("from"))) {
        kinds.push_back(QuotedInput(kind));
      }
    }
    if (kinds.size() > 1 && (amount || value.contains("regex"))) {
      return Unexpected{what + " has both " + kinds[0] + " and " + kinds[1] +
                        ", which do not go together: it must be " +
                        kConditionForms[amount ? 1 : 0]};
    }
  }
  TextMatch match;
  if (value.is_string()) {
    match.exactly = value.get<std::string>();
  } else if (value.is_object() && value.contains("regex")) {
    if (auto known = OnlyMembers(value, {"regex"}, what); !known) return Failure(known);
    const Expected<std::string> pattern = Text(value["regex"], what + " \"regex\"");
    if (!pattern) return Failure(pattern);
    // The pattern is compiled as written first: the anchored form's wrapper would have its own
    // parenthesis taken into the error ("[" read as a class holding it) and its offset.
    const QString text = QString::fromStdString(*pattern);
    if (const QRegularExpression given(text); !given.isValid()) {
      return Unexpected{
          what + " \"regex\" is not a regular expression: " + given.errorString().toStdString() +
          " at character " + std::to_string(given.patternErrorOffset())};
    }
    QRegularExpression regex(QRegularExpression::anchoredPattern(text));
    if (!regex.isValid()) {
      return Unexpected{what +
                        " \"regex\" cannot be matched whole: it ends inside \\Q or a comment"};
    }
    regex.optimize();
    match.regex = std::move(regex);
  } else if (amount && value.is_object() && value.contains("ends_with")) {
    if (auto known = OnlyMembers(value, {"ends_with"}, what); !known) return Failure(known);
    Expected<std::string> ending = Text(value["ends_with"], what + " \"ends_with\"");
    if (!ending) return Failure(ending);
    // An empty ending would match every amount, and an amount of anything but digits none.
    if (ending->empty() || ending->find_first_not_of("0123456789") != std::string::npos) {
      return Unexpected{what + " \"ends_with\" must be ASCII digits, one or more"};
    }
    match.ends_with = std::move(*ending);
  } else if (amount && value.is_object()) {
    Expected<NumberRange> range = Range(value, what, 0, UINT64_MAX);
    if (!range) return Failure(range);
    match.range = *range;
  } else {
    return Unexpected{what + " must be " + kConditionForms[amount ? 1 : 0]};
  }
  return match;
}

Expected<RuleMatch> Match(const Json& value) {
  std::vector<std::string_view> known{"request"};
  for (const auto& [name, member] : kMatchMembers) known.push_back(name);
  if (auto only = OnlyMembers(value, known, "\"match\""); !only) return Failure(only);
  RuleMatch match;
  for (std::size_t i = 0; i < kMatchMembers.size(); ++i) {
    const std::string name(kMatchMembers[i].first);
    if (!value.contains(name)) continue;
    Expected<TextMatch> member = MemberMatch(value[name], name, name == "amount");
    if (!member) return Failure(member);
    match.members[i] = std::move(*member);
  }
  if (value.contains("request")) {
    const Json& request = value["request"];
    if (request.is_object()) {
      // Requests are numbered from 1: a 0 would never match.
      Expected<NumberRange> range = Range(request, "\"request\"", 1, UINT64_MAX);
      if (!range) return Failure(range);
      match.request = *range;
    } else {
      const Expected<std::uint64_t> number = Whole(request, "\"request\"", 1, UINT64_MAX);
      if (!number) return Failure(number);
      match.request = NumberRange{*number, *number};
    }
  }
  return match;
}

// "fields": {"TraceNumber": "777001"}: reply keys and their texts; the codes are the outcome's.
Expected<FixedFields> Fields(const Json& value) {
  if (!value.is_object()) return Unexpected{"\"fields\" must be a JSON object"};
  FixedFields fields;
  for (const auto& [key, text] : value.items()) {
    const bool known = std::any_of(kReplyKeys.begin(), kReplyKeys.end(),
                                   [&key](const ReplyKey& k) { return k.key == key; });
    if (!known || key == "ReasonCode" || key == "ReturnCode") {
      return Unexpected{"\"fields\" has \"" + key +
                        "\", which is not a reply field it may fix (the reply keys but "
                        "ReasonCode and ReturnCode, which the outcome sets)"};
    }
    Expected<std::string> fixed = Text(text, "\"fields\" \"" + key + "\"");
    if (!fixed) return Failure(fixed);
    fields.emplace_back(key, std::move(*fixed));
  }
  return fields;
}

// Where a recording named `file` is read: from the folder, and for rules from outside only
// inside it, after symlinks, so that they cannot have any file on the machine read and quoted.
Expected<QString> RecordingPath(const std::string& file, const RecordingFolder& folder) {
  const QString named = QString::fromStdString(file);
  QString path = QDir::cleanPath(folder.folder.absoluteFilePath(named));
  // cleanPath keeps a climb past the root ("/../etc"), where the root is its own parent.
  const qsizetype root = path.startsWith('/') ? 1 : path.indexOf(":/") == 1 ? 3 : 0;  // C:/
  while (root > 0 && path.mid(root).startsWith("..") &&
         (path.size() == root + 2 || path.at(root + 2) == '/')) {
    path.remove(root, std::min<qsizetype>(3, path.size() - root));
  }
  // A file that exists is shown where it is, after symlinks.
  const QString real = QFileInfo(path).canonicalFilePath();
  if (folder.reach == RecordingReach::kAnywhere) return real.isEmpty() ? path : real;
  const QString inside = QFileInfo(folder.folder.absolutePath()).canonicalFilePath();
  const auto refused = [&file](std::string_view why) {
    return Unexpected{"the recording " + QuotedInput(file) + " " + std::string(why) +
                      ": rules given over the admin interface play recordings from the rules' "
                      "own folder only"};
  };
  if (QDir::isAbsolutePath(named)) return refused("is an absolute path");
  const QString seen = real.isEmpty() ? path : real;
  const QString prefix = inside.endsWith('/') ? inside : inside + '/';  // "/" ends with it
  if (inside.isEmpty() || !seen.startsWith(prefix)) return refused("is outside that folder");
  return seen;
}

// What a rule gives each of its answers, unless the answer gives its own.
struct AnswerDefaults {
  NumberRange delay;
  FixedFields fields;
};

// One answer: "OUTCOME", {"outcome": "OUTCOME"} or {"replay": FILE, "speed": X}, with its own
// "delay_ms" and "fields" or the rule's.
Expected<Answer> ReadAnswer(const Json& value, const AnswerDefaults& defaults,
                            const RecordingFolder& folder, std::vector<QString>& recordings) {
  NumberRange delay = defaults.delay;
  std::string outcome_name;
  Answer answer;
  answer.fields = defaults.fields;
  if (value.is_string()) {
    outcome_name = value.get<std::string>();
  } else if (value.is_object()) {
    if (auto known =
            OnlyMembers(value, {"outcome", "replay", "speed", "delay_ms", "fields"}, "an answer");
        !known) {
      return Failure(known);
    }
    if (value.contains("delay_ms")) {
      Expected<NumberRange> own = Delay(value["delay_ms"]);
      if (!own) return Failure(own);
      delay = *own;
    }
    if (value.contains("fields")) {
      Expected<FixedFields> own = Fields(value["fields"]);
      if (!own) return Failure(own);
      answer.fields = std::move(*own);
    }
    if (value.contains("outcome") == value.contains("replay")) {
      return Unexpected{"an answer needs either \"outcome\" or \"replay\""};
    }
    if (value.contains("outcome")) {
      if (value.contains("speed")) return Unexpected{"\"speed\" applies to \"replay\" only"};
      Expected<std::string> name = Text(value["outcome"], "\"outcome\"");
      if (!name) return Failure(name);
      outcome_name = std::move(*name);
    } else {
      if (value.contains("fields")) {
        return Unexpected{"\"fields\" apply to an outcome, not a replay"};
      }
      const Expected<std::string> file = Text(value["replay"], "\"replay\"");
      if (!file) return Failure(file);
      double speed = 1;
      if (value.contains("speed")) {
        if (!value["speed"].is_number() || !IsReplaySpeed(value["speed"].get<double>())) {
          return Unexpected{"\"speed\" must be a number from 0.001 to 1000"};
        }
        speed = value["speed"].get<double>();
      }
      Expected<QString> path = RecordingPath(*file, folder);
      if (!path) return Failure(path);
      // Named as written, and where it was looked for.
      Expected<Replay> loaded =
          LoadReplay(*path, speed,
                     "the recording " + QuotedInput(*file) + " (at " +
                         QuotedName(QDir::toNativeSeparators(*path).toStdString()) + ")");
      if (!loaded) return Failure(loaded);
      recordings.push_back(*path);
      answer.reply = std::make_shared<const Replay>(std::move(*loaded));
      answer.name = "replay " + *file;
      answer.fields.clear();
    }
  } else {
    return Unexpected{
        "an answer must be an outcome (\"approved\", \"device:124\", ...), an object with "
        "\"outcome\" or \"replay\", or a list of these"};
  }
  if (!outcome_name.empty() || answer.name.empty()) {
    const std::optional<Outcome> outcome = ParseOutcome(outcome_name);
    if (!outcome) {
      return Unexpected{QuotedInput(outcome_name) + " is not an outcome (" + OutcomeForms() + ")"};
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
Expected<std::vector<Answer>> ReadAnswers(const Json& rule, const RecordingFolder& folder,
                                          std::vector<QString>& recordings) {
  if (!rule.contains("answer")) return Unexpected{"it has no \"answer\""};
  AnswerDefaults defaults;
  if (auto read = ReadMember(rule, "delay_ms", Delay, defaults.delay); !read) return Failure(read);
  if (auto read = ReadMember(rule, "fields", Fields, defaults.fields); !read) return Failure(read);
  const Json& given = rule["answer"];
  if (given.is_array() && given.empty()) return Unexpected{"its \"answer\" list is empty"};
  std::vector<Answer> answers;
  for (const Json& each : given.is_array() ? given : Json::array({given})) {
    Expected<Answer> answer = ReadAnswer(each, defaults, folder, recordings);
    if (!answer) return Failure(answer);
    answers.push_back(std::move(*answer));
  }
  return answers;
}

// "times": N, or {"min": A, "max": B}.
Expected<NumberRange> Times(const Json& value) {
  if (!value.is_object()) {
    const Expected<std::uint64_t> n = Whole(value, "\"times\"", 0, UINT64_MAX);
    if (!n) return Failure(n);
    return NumberRange{*n, *n};
  }
  if (auto known = OnlyMembers(value, {"min", "max"}, "\"times\""); !known) return Failure(known);
  if (!value.contains("min") && !value.contains("max")) {
    return Unexpected{"\"times\" needs \"min\", \"max\" or both"};
  }
  NumberRange times{0, UINT64_MAX};
  if (value.contains("min")) {
    const Expected<std::uint64_t> least = Whole(value["min"], "\"times\" \"min\"", 0, UINT64_MAX);
    if (!least) return Failure(least);
    times.from = *least;
  }
  if (value.contains("max")) {
    const Expected<std::uint64_t> most = Whole(value["max"], "\"times\" \"max\"", 0, UINT64_MAX);
    if (!most) return Failure(most);
    times.to = *most;
  }
  if (times.from > times.to) return Unexpected{"\"times\" \"min\" is above its \"max\""};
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

// Reads JSON, noting the first member named twice.
Json ParseNotingRepeated(const std::string& bytes, std::optional<RepeatedMember>& repeated) {
  Json document = Json::parse(bytes);
  RepeatedMembers note(repeated);
  Json::sax_parse(bytes, &note);
  return document;
}

std::string RepeatedText(const RepeatedMember& repeated) {
  return QuotedInput(repeated.name) +
         " is given more than once (a JSON reader would keep the last): give it once";
}

Expected<void> RefuseRepeated(const std::optional<RepeatedMember>& repeated, std::size_t rule,
                              bool in_default) {
  if (repeated && repeated->rule == rule && repeated->in_default == in_default) {
    return Unexpected{RepeatedText(*repeated)};
  }
  return {};
}

// "expect_findings": true for any finding, or a list of the members the findings name, "" for
// the line itself.
Expected<FindingExpectation> ExpectFindings(const Json& value) {
  const std::string_view forms =
      " must be true (any finding) or a list of the request members its findings name (\"\" "
      "for the line itself), such as [\"Amount\"]";
  if (value.is_boolean() && value.get<bool>()) return FindingExpectation{true, {}};
  if (!value.is_array() || value.empty()) {
    return Unexpected{"\"expect_findings\"" + std::string(forms)};
  }
  FindingExpectation expected;
  for (const Json& member : value) {
    if (!member.is_string()) return Unexpected{"each of \"expect_findings\"" + std::string(forms)};
    // A finding names a member the reference has, or one the request carries besides; a name
    // the reference lacks is most often a misspelling that no request would ever meet, so it
    // is refused rather than left to fail every run ("true" expects any finding).
    const std::string name = member.get<std::string>();
    const bool known =
        name.empty() || std::any_of(kMatchMembers.begin(), kMatchMembers.end(),
                                    [&name](const auto& m) { return m.second == name; });
    if (!known) {
      std::string names;
      for (const auto& [rules_name, request_name] : kMatchMembers) {
        names += (names.empty() ? "" : ", ") + std::string(request_name);
      }
      return Unexpected{"each of \"expect_findings\"" + std::string(forms) + ": " +
                        QuotedInput(name) + " is none of " + names};
    }
    expected.members.push_back(name);
  }
  return expected;
}

// The `number`th rule of the rules file.
Expected<Rule> ReadRule(const Json& each, std::size_t number,
                        const std::optional<RepeatedMember>& repeated,
                        const RecordingFolder& folder, std::vector<QString>& recordings) {
  Rule rule;
  rule.name = "rule " + std::to_string(number);
  if (each.is_object() && each.contains("name")) {
    Expected<std::string> name = Text(each["name"], "\"name\"");
    if (!name) return Failure(name);
    rule.name = std::move(*name);
  }
  if (auto known = OnlyMembers(
          each,
          {"name", "match", "answer", "delay_ms", "fields", "per_till", "times", "expect_findings"},
          "a rule");
      !known) {
    return Failure(known);
  }
  if (auto once = RefuseRepeated(repeated, number, false); !once) return Failure(once);
  if (auto read = ReadMember(each, "match", Match, rule.match); !read) return Failure(read);
  if (each.contains("per_till")) {
    if (!each["per_till"].is_boolean()) return Unexpected{"\"per_till\" must be true or false"};
    rule.per_till = each["per_till"].get<bool>();
  }
  if (auto read = ReadMember(each, "times", Times, rule.times); !read) return Failure(read);
  if (auto read = ReadMember(each, "expect_findings", ExpectFindings, rule.expect_findings);
      !read) {
    return Failure(read);
  }
  Expected<std::vector<Answer>> answers = ReadAnswers(each, folder, recordings);
  if (!answers) return Failure(answers);
  rule.answers = std::move(*answers);
  return rule;
}

}  // namespace

Answer OutcomeAnswer(const Outcome& outcome) {
  return {outcome, OutcomeName(outcome), outcome.delay, outcome.delay, {}};
}

RuleBook AnswerEveryRequest(Answer answer) {
  return RuleBook(
      {}, Rule{kDefaultRuleName, {}, {std::move(answer)}, false, std::nullopt, std::nullopt});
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

bool Matches(const RuleMatch& match, const ReceivedRequest& request, std::uint64_t number) {
  bool holds = !match.request || match.request->Contains(number);
  for (std::size_t i = 0; holds && i < kMatchMembers.size(); ++i) {
    holds = !match.members[i] || match.members[i]->Holds(request.Text(kMatchMembers[i].second));
  }
  return holds;
}

Choice Choose(const RuleBook& rules, const ReceivedRequest& request, std::uint64_t number,
              Tally& tally) {
  const std::vector<Rule>& all = rules.Rules();
  tally.used.resize(all.size() + 1);
  std::size_t chosen = 0;
  while (chosen < all.size() && !Matches(all[chosen].match, request, number)) ++chosen;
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
  return {rule.name,
          answer,
          std::chrono::milliseconds(draw(tally.random)),
          chosen == all.size(),
          rule.expect_findings,
          rule.match.members[kServiceCodeMember].has_value()};
}

namespace {

std::string RangeText(const NumberRange& range) {
  if (range.from == range.to) return LimitText(range.from);
  return "from " + LimitText(range.from) + " to " + LimitText(range.to);
}

std::string ConditionText(const TextMatch& match) {
  if (match.exactly) return QuotedInput(*match.exactly);
  if (match.regex) {
    // The pattern as written, without the anchors added for a full match.
    const QString anchored = match.regex->pattern();
    const QString written = anchored.mid(5, anchored.size() - 8);  // \A(?: ... )\z
    return "a full match of " + QuotedInput(written.toStdString());
  }
  if (match.ends_with) return "an amount ending in " + QuotedInput(*match.ends_with);
  return "an amount " + RangeText(*match.range);
}

}  // namespace

std::vector<NearMiss> NearMisses(const RuleBook& rules, const ReceivedRequest& request,
                                 std::uint64_t number) {
  std::vector<NearMiss> closest;
  std::size_t fewest = SIZE_MAX;
  for (const Rule& rule : rules.Rules()) {
    NearMiss miss{rule.name, {}};
    const RuleMatch& match = rule.match;
    if (match.request && !match.request->Contains(number)) {
      miss.differences.push_back({"request",
                                  "a request " + RangeText(*match.request) + " of its scope",
                                  "request " + std::to_string(number)});
    }
    for (std::size_t i = 0; i < kMatchMembers.size(); ++i) {
      const std::optional<std::string> text = request.Text(kMatchMembers[i].second);
      if (!match.members[i] || match.members[i]->Holds(text)) continue;
      miss.differences.push_back({std::string(kMatchMembers[i].first),
                                  ConditionText(*match.members[i]),
                                  text ? QuotedInput(*text) : "none"});
    }
    // A rule that matches was not passed over for this request: it answered another turn, or
    // the request came while other rules were in force.
    if (miss.differences.empty()) continue;
    if (miss.differences.size() < fewest) {
      fewest = miss.differences.size();
      closest.clear();
    }
    if (miss.differences.size() == fewest) closest.push_back(std::move(miss));
  }
  return closest;
}

Expected<RuleMatch> ReadMatch(const nlohmann::json& match) { return Match(match); }

Expected<nlohmann::json> ReadJsonOnce(const std::string& bytes, std::string_view what) {
  std::optional<RepeatedMember> repeated;
  Json document;
  try {
    document = ParseNotingRepeated(bytes, repeated);
  } catch (const Json::exception& error) {
    return Unexpected{std::string(what) + " is not JSON: " + JsonErrorText(error, bytes)};
  }
  if (repeated) return Unexpected{std::string(what) + ": " + RepeatedText(*repeated)};
  return document;
}

std::string TimesText(const NumberRange& times) {
  if (times.to == times.from) return LimitText(times.from);
  if (times.to == UINT64_MAX) return "at least " + LimitText(times.from);
  return LimitText(times.from) + " to " + LimitText(times.to);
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
    findings.push_back("the rule \"" + counts[i].first + "\" was used " + Counted(used, "time") +
                       ": it must be used " + TimesText(*times));
  }
  return findings;
}

Expected<ReadBook> ReadRules(const QString& path, const Answer& command_line,
                             bool command_line_given) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return Unexpected{"cannot read it: " + file.errorString().toStdString()};
  }
  return ReadRulesDocument(file.readAll().toStdString(),
                           {QFileInfo(path).absoluteDir(), RecordingReach::kAnywhere}, command_line,
                           command_line_given);
}

Expected<ReadBook> ReadRulesDocument(const std::string& bytes, const RecordingFolder& folder,
                                     const Answer& command_line, bool command_line_given) {
  Json document;
  std::optional<RepeatedMember> repeated;
  try {
    document = ParseNotingRepeated(bytes, repeated);
  } catch (const Json::exception& error) {
    return Unexpected{"not JSON: " + JsonErrorText(error, bytes)};
  }
  std::vector<QString> recordings;
  std::string where;  // the rule being read, for a reason
  try {
    if (auto known = OnlyMembers(document, {"rules", "default"}, "the rules document"); !known) {
      return Failure(known);
    }
    if (auto once = RefuseRepeated(repeated, 0, false); !once) return Failure(once);
    if (!document.contains("rules") || !document["rules"].is_array()) {
      return Unexpected{"it needs \"rules\", a list of rules"};
    }
    std::vector<Rule> rules;
    rules.reserve(document["rules"].size());
    std::map<std::string, std::size_t> numbers_by_name;
    for (const Json& each : document["rules"]) {
      const std::size_t number = rules.size() + 1;
      // Named by its place, and by its own name when it has one that reads.
      where = "rule " + std::to_string(number);
      if (each.is_object() && each.contains("name") && each["name"].is_string()) {
        where += " (" + QuotedInput(each["name"].get<std::string>()) + ")";
      }
      Expected<Rule> rule = ReadRule(each, number, repeated, folder, recordings);
      if (!rule) return Unexpected{where + ": " + rule.error()};
      // The journal, the summary and the findings name a rule by its name alone.
      if (rule->name == kDefaultRuleName) {
        return Unexpected{where + ": " + QuotedInput(rule->name) +
                          " is the name of the default answer: give the rule another"};
      }
      if (const auto [first, fresh] = numbers_by_name.emplace(rule->name, number); !fresh) {
        return Unexpected{where + ": the name " + QuotedInput(rule->name) + " is rule " +
                          std::to_string(first->second) +
                          "'s too: give each rule a name of its own"};
      }
      rules.push_back(std::move(*rule));
    }
    Rule fallback{kDefaultRuleName, {}, {command_line}, false, std::nullopt, std::nullopt};
    if (document.contains("default")) {
      where = "the default";
      const auto in_default = [&where](const std::string& why) {
        return Unexpected{where + ": " + why};
      };
      if (command_line_given) {
        return in_default(
            "the rules document names a default answer, and so does the command line (--outcome, "
            "--delay "
            "or --replay): give one");
      }
      if (auto known =
              OnlyMembers(document["default"], {"answer", "delay_ms", "fields"}, "the default");
          !known) {
        return in_default(known.error());
      }
      if (auto once = RefuseRepeated(repeated, 0, true); !once) return in_default(once.error());
      Expected<std::vector<Answer>> answers = ReadAnswers(document["default"], folder, recordings);
      if (!answers) return in_default(answers.error());
      fallback.answers = std::move(*answers);
    }
    return ReadBook{RuleBook(std::move(rules), std::move(fallback)), std::move(recordings)};
  } catch (const Json::exception& error) {  // a number that does not fit, for one
    return Unexpected{(where.empty() ? "" : where + ": ") + JsonErrorText(error, {})};
  }
}

}  // namespace cardreader::sim
