#pragma once

// The simulated terminal's answer to one request, as a plan that the server carries out: what to
// write after which pause, and how the connection ends. Made from the request and the run's state
// alone, with no socket, so that every answer can be tested by a table.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "received_request.h"
#include "replay.h"
#include "rules.h"

namespace cardreader::sim {

struct Plan {
  enum class Kind {
    kSilent,  // nothing is written; the connection stays open until the client ends it
    kReply,   // `reply` is written, then the connection is closed, or held open for `hold`
    kReplay,  // `replay` is played as its service sent it, and ends as it ended
  };
  Kind kind = Kind::kReply;
  std::chrono::milliseconds delay{0};  // before anything is written
  std::string reply;
  std::optional<std::chrono::milliseconds> hold;
  std::shared_ptr<const Replay> replay;

  // For the journal.
  std::string rule;         // the rule that answered
  std::string answer;       // what was answered
  std::string rule_answer;  // the rule's answer, when the terminal answered otherwise
  bool by_default = false;  // no rule matched
  std::optional<FindingExpectation> expect_findings;  // the rule's
};

/// The answer to `request`, the `number`th of its scope, as `rules` and the scope's `tally`
/// say; moves the tally on. `stamp` gives the reply's ReqID, date and time. A request of another
/// service code gets device result 102, unless the rule that answers names its service code.
Plan PlanAnswer(const ReceivedRequest& request, std::uint64_t number, const RuleBook& rules,
                Tally& tally, ReplyStamp stamp);

}  // namespace cardreader::sim
