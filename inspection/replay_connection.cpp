#include "replay_connection.h"

#include <algorithm>

namespace cardreader {

namespace {

// How a replayed reply ends as the exchange meets it. A refused connection never opens (Connect
// fails), so no exchange reads to its end; one that did would meet a connection that failed.
ReplyEnd LiveEnd(RecordedEnd end) {
  switch (end) {
    case RecordedEnd::kClosed:
      return ReplyEnd::kClosed;
    case RecordedEnd::kReset:
      return ReplyEnd::kReset;
    case RecordedEnd::kOpen:
      return ReplyEnd::kOpen;
    case RecordedEnd::kBroken:
    case RecordedEnd::kRefused:
      return ReplyEnd::kBroken;
  }
  return ReplyEnd::kBroken;
}

}  // namespace

std::optional<ReplyPiece> ReplayConnection::HeldPieces::NextPiece() {
  if (pieces_.empty()) return std::nullopt;
  ReplyPiece piece = std::move(pieces_.front());
  pieces_.pop_front();
  return piece;
}

ReplayConnection::ReplayConnection(std::deque<ReplyPiece> pieces, RecordedEnd end,
                                   std::chrono::milliseconds end_pause)
    : held_(std::in_place, std::move(pieces), end, end_pause), source_(*held_) {}

void ReplayConnection::LookAhead() {
  if (next_ || source_ended_) return;
  next_ = source_.NextPiece();
  if (!next_) {
    source_ended_ = true;
    end_ = source_.End();
    end_pause_ = source_.EndPause();
  }
}

bool ReplayConnection::Connect(std::string_view, std::uint16_t) {
  LookAhead();
  return !(source_ended_ && end_ == RecordedEnd::kRefused);
}

bool ReplayConnection::WriteLine(std::string_view line) {
  TellSent(source_.Request().value_or(std::string(line)));
  return true;
}

ReadResult ReplayConnection::ReceiveLine() {
  const std::chrono::milliseconds read_timeout = ReadTimeout();
  std::chrono::milliseconds waited{0};
  for (;;) {
    if (std::optional<ReadResult> line = framer_.TakeLine()) return std::move(*line);
    // The next thing to come: a piece, or after the last one the end, which an open
    // connection never reaches.
    LookAhead();
    std::chrono::milliseconds& pause = next_ ? next_->pause : end_pause_;
    if (waited + pause > read_timeout || (!next_ && end_ == RecordedEnd::kOpen)) {
      // This read runs out first; the rest of the pause falls on the next one.
      pause -= std::min(pause, read_timeout - waited);
      elapsed_ += read_timeout - waited;
      return {ReadStatus::kTimedOut, {}};
    }
    waited += pause;
    elapsed_ += pause;
    pause = {};
    if (!next_) {
      TellEnded(LiveEnd(end_));
      return EndedRead(LiveEnd(end_), framer_.TakeRest());
    }
    framer_.Append(next_->bytes);
    TellReceived(next_->bytes);
    next_.reset();
  }
}

}  // namespace cardreader
