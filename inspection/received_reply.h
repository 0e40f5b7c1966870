#pragma once

// A log of one exchange's reads (the lines, the piece after the last one, the waits and how the
// connection closed) and the one wording of an exchange's end that every output of a sale uses.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/line_connection.h"
#include "exchange/sale_exchange.h"
#include "exchange/wire_observer.h"

namespace cardreader {

/// Said with every report of a reset on Windows, whose sockets throw away bytes that arrived
/// but were not read yet.
inline constexpr std::string_view kUnreadBytesMayBeLost =
    "on Windows, reply bytes that had arrived but were not yet read may have been lost";

/// What one exchange received, line by line, noted from its connection's reads.
struct ReceivedReply final : WireObserver {
  std::vector<std::string> lines;  // every whole line as read, before decoding
  std::string dropped_piece;       // text after the last LF when the service closed
  int waits_after_last_line = 0;   // reads that ran out after the last line (or the request)
  std::chrono::milliseconds read_timeout{0};  // the longest bound one of those reads had
  bool reset = false;                     // the service reset the connection instead of closing it
  bool unread_bytes_may_be_lost = false;  // and the socket may have thrown away some of the reply
  ExchangeEnd end = ExchangeEnd::kServiceClosed;  // set by whoever ran the exchange
  std::string error;  // also set so: the words of an error that ended the exchange, if one did

  void Read(const ReadResult& result, std::chrono::milliseconds timeout) override;
};

/// How an exchange ended, in the words the command line, JSON and a recording use: the end, the
/// error that ended it, a reset and what it may have lost. A refused connection is the caller's
/// to say, with the address it dialled.
std::string ExchangeEndText(const ReceivedReply& reply);

}  // namespace cardreader
