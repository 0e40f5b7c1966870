#pragma once

// The reply check: where the tool reads a service's reply differently from what its writer
// most likely meant. It looks at what one exchange received and applies the exchange's own
// rules to it (DecodedLine, KeysNamedIn, LineValue), so it can never disagree with the window.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "received_reply.h"

namespace cardreader {

struct Finding {
  std::size_t line;  // 1 for the first reply line; 0 for the reply as a whole
  std::string text;  // what the tool makes of it; card numbers masked, control bytes escaped
  friend bool operator==(const Finding&, const Finding&) = default;
};

/// Every place where the tool reads `reply` differently from what its writer most likely
/// meant, in reply order; the reply as a whole comes last. None for a clean reply.
std::vector<Finding> CheckReply(const ReceivedReply& reply);

}  // namespace cardreader
