#pragma once

// The data of a recording: what one exchange sent and received, kept so that a reply seen at a
// customer's can be played back byte for byte where the service is fixed: the request line,
// every piece of reply bytes as it arrived with the pause before it, and how the connection
// ended. As a file it is JSON Lines, one event per line, for a person to read in a bug report.
// What is done with one stands beside: wire_recorder.h keeps one, recording_concealment.h
// conceals its card numbers, recording_text.h writes the file and recording_lines.h reads it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "exchange/wire_observer.h"

namespace cardreader {

/// One piece of reply bytes as it arrived, after a pause.
struct ReplyPiece {
  std::chrono::milliseconds pause{0};
  std::string bytes;
  friend bool operator==(const ReplyPiece&, const ReplyPiece&) = default;
};

/// How a recorded connection ended: as a live connection's reply ends, or, what only a
/// recording tells, never opened because the service refused it.
enum class RecordedEnd { kClosed, kReset, kBroken, kOpen, kRefused };

/// A live connection's end as a recording keeps it.
constexpr RecordedEnd Recorded(ReplyEnd end) {
  switch (end) {
    case ReplyEnd::kClosed:
      return RecordedEnd::kClosed;
    case ReplyEnd::kReset:
      return RecordedEnd::kReset;
    case ReplyEnd::kBroken:
      return RecordedEnd::kBroken;
    case ReplyEnd::kOpen:
      return RecordedEnd::kOpen;
  }
  return RecordedEnd::kBroken;
}

struct Recording {
  std::string request;  // the request line as sent, without its CR LF
  std::deque<ReplyPiece> pieces;
  RecordedEnd end = RecordedEnd::kClosed;
  std::chrono::milliseconds end_pause{0};  // after the last piece (or the request), to the end
  std::string exchange_end;                // how the exchange ended, in words, for the reader
  int concealed_card_numbers = 0;
  friend bool operator==(const Recording&, const Recording&) = default;
};

/// Where and why a file is not a recording this program reads.
struct RecordingError {
  std::size_t line;  // 1 for the first line of the file
  std::string why;
};

}  // namespace cardreader
