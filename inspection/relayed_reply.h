#pragma once

// A reply that went past this tool rather than to it (relayed from a service to a till): read
// as this tool's sale would have read it, by the exchange over its pieces as they came, then
// checked as `--check` checks a live sale's reply.

#include <string>
#include <vector>

#include "exchange/memory_panel.h"
#include "recording.h"
#include "reply_check.h"

namespace cardreader {

struct ReadReply {
  MemoryPanel panel;  // the fields and the status as this tool shows them
  ReceivedReply reply;
  std::string end;  // ExchangeEndText
  std::vector<Finding> findings;
  /// The recording `cardreader-sale --record` would have made of the sale: up to where the
  /// exchange stopped reading, with the relayed request, card numbers concealed.
  Recording recording;
};

/// Reads `relayed` (a request and the reply to it as they crossed, not concealed) as a sale over
/// it would, checks the reply and records it. Not for a connection that was refused.
ReadReply ReadRelayedReply(const Recording& relayed);

}  // namespace cardreader
