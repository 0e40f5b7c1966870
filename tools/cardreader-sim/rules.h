#pragma once

// Rules by request: an ordered list of rules, each matching on what a request carries and
// answering with an outcome or a recording, after a fixed or random delay; the first rule that
// matches answers, and a default answers the rest. Read from a JSON file (docs/ has an example).

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "outcome.h"
#include "replay.h"

namespace cardreader::sim {

/// No delay is longer, on the command line or in a rules file: an hour is past any client's
/// patience.
inline constexpr std::uint64_t kLongestDelayMs = 3600000;

/// One answer: an outcome or a recording to play, after a delay drawn from a range (a fixed
/// delay when both ends are the same).
struct Answer {
  std::variant<Outcome, std::shared_ptr<const Replay>> reply;
  std::string name;  // "device:124", "replay reply.jsonl": as the journal names it
  std::chrono::milliseconds shortest_delay{0};
  std::chrono::milliseconds longest_delay{0};
};

/// Whole numbers from `from` to `to`, both included.
struct NumberRange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool Contains(std::uint64_t n) const { return n >= from && n <= to; }
};

/// What a rule asks of a request; every condition given must hold.
struct RuleMatch {
  std::optional<std::string> amount;            // the Amount text, exactly
  std::optional<NumberRange> amount_range;      // the Amount, ASCII digits, as a number
  std::optional<std::string> amount_ends_with;  // the Amount's last characters
  std::optional<std::string> pc_id;             // the PcID text, exactly
  std::optional<NumberRange> request;           // the request's number in the run, from 1
};

struct Rule {
  std::string name;  // its own, or "rule N" after its place in the file
  RuleMatch match;
  std::vector<Answer> answers;  // for successive requests it matches; the last one repeats
};

/// What rules match on: the request's Amount and PcID when it carries them as strings, and its
/// number in the run.
struct RequestFacts {
  std::optional<std::string> amount;
  std::optional<std::string> pc_id;
  std::uint64_t number = 1;
};

/// The rule that answers a request, with its answer and the delay drawn for it.
struct Choice {
  std::string rule;
  const Answer* answer;
  std::chrono::milliseconds delay;
};

class RuleBook {
 public:
  /// `fallback` answers every request that no rule matches.
  RuleBook(std::vector<Rule> rules, Rule fallback);
  /// Chooses for one request, moving on the chosen rule's sequence.
  Choice Choose(const RequestFacts& request);

 private:
  struct RuleInTurn {
    Rule rule;
    std::size_t answered = 0;
  };
  Choice Next(RuleInTurn& rule);

  std::vector<RuleInTurn> rules_;
  RuleInTurn fallback_;
  std::mt19937 random_{std::random_device{}()};
};

/// The answer an outcome makes, after its own fixed delay.
Answer OutcomeAnswer(const Outcome& outcome);

/// A rule book without rules: `answer` answers every request.
RuleBook AnswerEveryRequest(Answer answer);

/// A rules file that cannot be used: which rule ("rule 2 (\"declined\")", "the default", or
/// empty for the file as a whole) and why.
struct RulesError {
  QString rule;
  QString why;
};

/// Reads the rules file at `path`. Its default answers the rest; a file without one leaves
/// them to `command_line` (an error when both say). Recordings are found from the file's folder.
std::variant<RuleBook, RulesError> ReadRules(const QString& path, const Answer& command_line,
                                             bool command_line_given);

}  // namespace cardreader::sim
