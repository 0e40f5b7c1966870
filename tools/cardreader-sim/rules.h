#pragma once

// Rules by request: an ordered list of rules, each matching on the members a request carries
// and answering with an outcome or a recording, after a fixed or random delay; the first rule
// that matches answers, and a default answers the rest. The rule book is read once from a JSON
// file (docs/ has an example) and never changes; what a run has done with it (each rule's count,
// where each sequence stands) is a Tally of its own.

#include <QDir>
#include <QRegularExpression>
#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "exchange/expected.h"
#include "outcome.h"
#include "received_request.h"
#include "replay.h"

namespace cardreader::sim {

/// No delay is longer, on the command line or in a rules file: an hour is past any client's
/// patience.
inline constexpr std::uint64_t kLongestDelayMs = 3600000;

/// One answer: an outcome or a recording to play, after a delay drawn from a range (a fixed
/// delay when both ends are the same), with the reply fields it fixes.
struct Answer {
  std::variant<Outcome, std::shared_ptr<const Replay>> reply;
  std::string name;  // "device:124", "replay reply.jsonl": as the journal names it
  std::chrono::milliseconds shortest_delay{0};
  std::chrono::milliseconds longest_delay{0};
  FixedFields fields;
};

/// Whole numbers from `from` to `to`, both included.
struct NumberRange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool Contains(std::uint64_t n) const { return n >= from && n <= to; }
};

/// What a rule asks of one member's text.
struct TextMatch {
  std::optional<std::string> exactly;
  std::optional<QRegularExpression> regex;  // a full match
  std::optional<NumberRange> range;         // ASCII digits as a number (the amount)
  std::optional<std::string> ends_with;     // the last digits (the amount)
  bool Holds(const std::optional<std::string>& text) const;
};

/// The request members a rule matches on: the rules file's name and the request's.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMatchMembers{{
    {"service_code", "ServiceCode"},
    {"amount", "Amount"},
    {"payer_id", "PayerId"},
    {"pc_id", "PcID"},
    {"merchant_msg", "MerchantMsg"},
}};

/// The place of the service code in kMatchMembers.
inline constexpr std::size_t kServiceCodeMember = 0;

/// What a rule asks of a request; every condition given must hold.
struct RuleMatch {
  std::array<std::optional<TextMatch>, kMatchMembers.size()> members;  // as kMatchMembers
  std::optional<NumberRange> request;  // the request's number in the run, from 1
};

/// Whether `request`, the `number`th of its scope, holds every condition of `match`.
bool Matches(const RuleMatch& match, const ReceivedRequest& request, std::uint64_t number);

/// The findings a rule's requests are to have, by the member each names ("" for the line
/// itself); with `any`, at least one, whatever it names.
struct FindingExpectation {
  bool any = false;
  std::vector<std::string> members;
};

struct Rule {
  std::string name;  // its own, or "rule N" after its place in the file
  RuleMatch match;
  std::vector<Answer> answers;       // for successive requests it matches; the last one repeats
  bool per_till = false;             // a sequence of its own for each PcID
  std::optional<NumberRange> times;  // how often the run must use it
  std::optional<FindingExpectation> expect_findings;
};

/// The rules, read once; a reload makes a new book.
class RuleBook {
 public:
  /// `fallback` answers every request that no rule matches.
  RuleBook(std::vector<Rule> rules, Rule fallback);
  const std::vector<Rule>& Rules() const { return rules_; }
  const Rule& Fallback() const { return fallback_; }

 private:
  std::vector<Rule> rules_;
  Rule fallback_;
};

/// What a run has done with a rule book: each rule's count and where its sequences stand.
struct Tally {
  std::vector<std::uint64_t> used;  // by the rules' place, the default last
  // By rule and till: a till is its PcID as sent, "s" and its text for a string, "v" and its
  // text for another value, "" for none or without per_till.
  std::map<std::pair<std::size_t, std::string>, std::size_t> turns;
  std::mt19937 random{std::random_device{}()};
};

/// The rule that answers a request, with its answer and the delay drawn for it.
struct Choice {
  std::string rule;
  Answer answer;
  std::chrono::milliseconds delay{0};
  bool by_default = false;  // no rule matched
  std::optional<FindingExpectation> expect_findings;
  bool names_service_code = false;  // the rule's match names the request's service code
};

/// Chooses for one request (`number` in the run, from 1), moving on the chosen rule's count and
/// sequence in `tally`.
Choice Choose(const RuleBook& rules, const ReceivedRequest& request, std::uint64_t number,
              Tally& tally);

/// Each rule's name and count, the default last.
std::vector<std::pair<std::string, std::uint64_t>> RuleCounts(const RuleBook& rules,
                                                              const Tally& tally);

/// A finding for each rule used less or more often than its "times" says.
std::vector<std::string> UnmetCounts(const RuleBook& rules, const Tally& tally);

/// How close a rule came to matching a request that it did not match: each condition that did
/// not hold, with what it asks and what the request has.
struct NearMiss {
  struct Difference {
    std::string member;  // as the rules name it: "amount", "request"
    std::string wanted;  // "\"2000\"", "a full match of \"INV-.*\"", "from 10 to 20"
    std::string got;     // the request's text in quotes, or "none"
  };
  std::string rule;
  std::vector<Difference> differences;
};

/// For a request that fell to the default answer, the rules that came closest to it: those
/// with the fewest conditions that did not hold, in the rules' order.
std::vector<NearMiss> NearMisses(const RuleBook& rules, const ReceivedRequest& request,
                                 std::uint64_t number);

/// Reads a match object, in the rules' own syntax, as a rule's "match" is read.
Expected<RuleMatch> ReadMatch(const nlohmann::json& match);

/// Reads JSON from outside, `what` ("the body") as the reason names it, refusing a member
/// named twice in one object as the rules are refused it: a JSON reader would keep the last
/// silently.
Expected<nlohmann::json> ReadJsonOnce(const std::string& bytes, std::string_view what);

/// How often a rule's "times" says it must be used: "2", "at least 1", "1 to 3".
std::string TimesText(const NumberRange& times);

/// The answer an outcome makes, after its own fixed delay.
Answer OutcomeAnswer(const Outcome& outcome);

/// A rule book without rules: `answer` answers every request.
RuleBook AnswerEveryRequest(Answer answer);

/// A rules file read: its rules, and the recordings they name, for the journal's check.
struct ReadBook {
  RuleBook rules;
  std::vector<QString> recordings;  // where they were read
};

/// How far a rules document's recordings may lie from its folder: the user's own rules file
/// names any file, rules from outside (the admin interface) only files inside the folder.
enum class RecordingReach { kAnywhere, kInsideFolder };

struct RecordingFolder {
  QDir folder;
  RecordingReach reach = RecordingReach::kAnywhere;
};

/// Reads the rules file at `path`. Its default answers the rest; a file without one leaves
/// them to `command_line` (an error when both say). Recordings are found from the file's folder.
/// A file that cannot be used names the rule ("rule 2 (\"declined\")", "the default", or none
/// for the file as a whole), then why.
Expected<ReadBook> ReadRules(const QString& path, const Answer& command_line,
                             bool command_line_given);

/// The same for a rules document's bytes, its recordings found from `folder`, as far as it
/// lets them lie.
Expected<ReadBook> ReadRulesDocument(const std::string& bytes, const RecordingFolder& folder,
                                     const Answer& command_line, bool command_line_given);

}  // namespace cardreader::sim
