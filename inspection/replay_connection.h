#pragma once

// Playing back what a service sent, so that a reply can be checked without the service.

#include <chrono>
#include <deque>
#include <string>

#include "exchange/line_connection.h"
#include "exchange/line_framer.h"
#include "recording.h"

namespace cardreader {

/// A line connection that reads back pieces of reply bytes: the same framing and line limit as
/// a live connection, a read that runs out while a pause is longer than its timeout, and the
/// end as recorded. It accepts any address and takes the request without sending it anywhere.
///
/// Its pauses pass on a clock of its own (Now), not on the wall clock, so a reply of minutes
/// is checked at once; an exchange over it takes its time from that clock.
class ReplayConnection final : public LineConnection {
 public:
  ReplayConnection(std::deque<ReplyPiece> pieces, ReplyEnd end,
                   std::chrono::milliseconds end_pause = {})
      : pieces_(std::move(pieces)), end_(end), end_pause_(end_pause) {}

  bool Connect(std::string_view, std::uint16_t) override { return true; }
  bool WriteLine(std::string_view) override { return true; }
  void SetReadTimeout(std::chrono::milliseconds timeout) override { read_timeout_ = timeout; }
  ReadResult ReadLine() override;

  /// The time on the replay's clock: the pauses played so far.
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::time_point{} + elapsed_;
  }

 private:
  std::deque<ReplyPiece> pieces_;
  ReplyEnd end_;
  std::chrono::milliseconds end_pause_;
  LineFramer framer_;
  std::chrono::milliseconds read_timeout_{0};
  std::chrono::milliseconds elapsed_{0};
};

}  // namespace cardreader
