#include "received_reply.h"

#include <algorithm>

namespace cardreader {

void ReceivedReply::Read(const ReadResult& result, std::chrono::milliseconds timeout) {
  switch (result.status) {
    case ReadStatus::kLine:
      lines.push_back(result.bytes);
      waits_after_last_line = 0;
      break;
    case ReadStatus::kTimedOut:
      ++waits_after_last_line;
      read_timeout = std::max(read_timeout, timeout);
      break;
    case ReadStatus::kClosed:
      reset = result.reset;
      unread_bytes_may_be_lost = result.unread_bytes_may_be_lost;
      dropped_piece += result.bytes;
      break;
    case ReadStatus::kBroken:
      dropped_piece += result.bytes;
      break;
    case ReadStatus::kTooLong:
      break;
  }
}

std::string ExchangeEndText(const ReceivedReply& reply) {
  if (!reply.reset) return Describe(reply.end, reply.error);
  std::string end = "the service reset the connection instead of closing it, after " +
                    (reply.lines.empty() ? std::string("no line of the reply")
                                         : std::to_string(reply.lines.size()) + " reply lines");
  if (reply.unread_bytes_may_be_lost) end += "; " + std::string(kUnreadBytesMayBeLost);
  return end;
}

}  // namespace cardreader
