#pragma once

// The reply check: where the tool reads a service's reply differently from what its writer
// most likely meant. It looks at what one exchange received and applies the exchange's own
// rules to it (DecodedLine, KeysNamedIn, LineValue), so it can never disagree with the window.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/line_connection.h"
#include "exchange/sale_exchange.h"
#include "exchange/wire_observer.h"

namespace cardreader {

/// What a reset leaves unknown where the system discards unread bytes, said with every report
/// of such a reset.
inline constexpr std::string_view kUnreadBytesMayBeLost =
    "on Windows, reply bytes that had arrived but were not yet read may have been lost";

/// What one exchange received, line by line, noted from its connection's reads.
struct ReceivedReply final : WireObserver {
  std::vector<std::string> lines;  // every whole line as read, before decoding
  std::string dropped_piece;       // text after the last LF when the service closed
  int waits_after_last_line = 0;   // reads that ran out after the last line (or the request)
  std::chrono::milliseconds read_timeout{0};  // the longest bound one of those reads had
  bool reset = false;                     // the service reset the connection instead of closing it
  bool unread_bytes_may_be_lost = false;  // and the system may have discarded some of the reply
  ExchangeEnd end = ExchangeEnd::kServiceClosed;  // set by whoever ran the exchange
  std::string error;  // also set so: the words of an error that ended the exchange, if one did

  void Read(const ReadResult& result, std::chrono::milliseconds timeout) override;
};

struct Finding {
  std::size_t line;  // 1 for the first reply line; 0 for the reply as a whole
  std::string text;  // what the tool makes of it; card numbers masked, control bytes escaped
  friend bool operator==(const Finding&, const Finding&) = default;
};

/// Every place where the tool reads `reply` differently from what its writer most likely
/// meant, in reply order; the reply as a whole comes last. None for a clean reply.
std::vector<Finding> CheckReply(const ReceivedReply& reply);

}  // namespace cardreader
