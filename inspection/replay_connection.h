#pragma once

// Playing back what a service sent, so that a reply can be checked without the service.

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "exchange/line_connection.h"
#include "exchange/line_framer.h"
#include "exchange/wire_observer.h"
#include "recording.h"

namespace cardreader {

/// Where a replay's pieces come from, one at a time as the replay needs them, so that a reply
/// read from a file or a pipe is never held whole.
class ReplySource {
 public:
  /// The next piece, or nothing after the last one (or when the source failed).
  virtual std::optional<ReplyPiece> NextPiece() = 0;
  /// Once NextPiece gave nothing: how the reply ended, and the pause before.
  virtual RecordedEnd End() const = 0;
  virtual std::chrono::milliseconds EndPause() const = 0;
  /// The request the reply answered, where the source keeps it (a recording does).
  virtual std::optional<std::string> Request() const = 0;

 protected:
  ~ReplySource() = default;
};

/// A line connection that reads back pieces of reply bytes: the same framing and line limit as
/// a live connection, a read that runs out while a pause is longer than its timeout, and the
/// end as recorded. It accepts any address (unless the recording is of a refused connection)
/// and takes the request without sending it anywhere.
///
/// Its pauses pass on a clock of its own (Now), not on the wall clock, so a reply of minutes
/// is checked at once; an exchange over it takes its time from that clock.
class ReplayConnection final : public LineConnection {
 public:
  /// Plays what `source` gives, asking it for each piece only when a read needs it.
  explicit ReplayConnection(ReplySource& source) : source_(source) {}
  /// Plays pieces held in memory.
  ReplayConnection(std::deque<ReplyPiece> pieces, RecordedEnd end,
                   std::chrono::milliseconds end_pause = {});
  ReplayConnection(const ReplayConnection&) = delete;
  ReplayConnection& operator=(const ReplayConnection&) = delete;

  bool Connect(std::string_view, std::uint16_t) override;
  /// Tells observers the recorded request, as a live connection would have told the one sent.
  bool WriteLine(std::string_view line) override;

  /// The time on the replay's clock: the pauses played so far.
  Time Now() const override { return Time{} + elapsed_; }

 private:
  // Pieces held in memory, as a source.
  class HeldPieces final : public ReplySource {
   public:
    HeldPieces(std::deque<ReplyPiece> pieces, RecordedEnd end, std::chrono::milliseconds end_pause)
        : pieces_(std::move(pieces)), end_(end), end_pause_(end_pause) {}
    std::optional<ReplyPiece> NextPiece() override;
    RecordedEnd End() const override { return end_; }
    std::chrono::milliseconds EndPause() const override { return end_pause_; }
    std::optional<std::string> Request() const override { return std::nullopt; }

   private:
    std::deque<ReplyPiece> pieces_;
    RecordedEnd end_;
    std::chrono::milliseconds end_pause_;
  };

  /// Asks the source for what comes next, unless it is known.
  void LookAhead();
  ReadResult ReceiveLine() override;

  std::optional<HeldPieces> held_;
  ReplySource& source_;
  std::optional<ReplyPiece> next_;  // the piece to come
  bool source_ended_ = false;       // after the last piece: end_ and end_pause_ are the source's
  RecordedEnd end_ = RecordedEnd::kClosed;
  std::chrono::milliseconds end_pause_{0};
  LineFramer framer_;
  std::chrono::milliseconds elapsed_{0};
};

}  // namespace cardreader
