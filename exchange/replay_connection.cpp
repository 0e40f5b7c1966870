#include "replay_connection.h"

namespace cardreader {

ReadResult ReplayConnection::ReadLine() {
  std::chrono::milliseconds waited{0};
  for (;;) {
    if (std::optional<ReadResult> line = framer_.TakeLine()) return std::move(*line);
    if (pieces_.empty()) {
      return {ReadStatus::kClosed, framer_.TakeRest(), false, end_ == ReplyEnd::kReset};
    }
    ReplyPiece& next = pieces_.front();
    if (waited + next.pause > read_timeout_) {
      // This read runs out first; the rest of the pause falls on the next one.
      next.pause -= read_timeout_ - waited;
      return {ReadStatus::kTimedOut, {}};
    }
    waited += next.pause;
    framer_.Append(next.bytes);
    pieces_.pop_front();
  }
}

}  // namespace cardreader
