#include "replay_connection.h"

#include <algorithm>

namespace cardreader {

ReadResult ReplayConnection::ReadLine() {
  std::chrono::milliseconds waited{0};
  for (;;) {
    if (std::optional<ReadResult> line = framer_.TakeLine()) return std::move(*line);
    // The next thing to come: a piece, or after the last one the end, which an open
    // connection never reaches.
    std::chrono::milliseconds& pause = pieces_.empty() ? end_pause_ : pieces_.front().pause;
    if (waited + pause > read_timeout_ || (pieces_.empty() && end_ == ReplyEnd::kOpen)) {
      // This read runs out first; the rest of the pause falls on the next one.
      pause -= std::min(pause, read_timeout_ - waited);
      elapsed_ += read_timeout_ - waited;
      return {ReadStatus::kTimedOut, {}};
    }
    waited += pause;
    elapsed_ += pause;
    pause = {};
    if (pieces_.empty()) {
      return EndedRead(end_, framer_.TakeRest());
    }
    framer_.Append(pieces_.front().bytes);
    pieces_.pop_front();
  }
}

}  // namespace cardreader
