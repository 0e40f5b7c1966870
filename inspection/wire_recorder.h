#pragma once

// Keeping what crossed a connection's wire as a Recording.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "exchange/wire_observer.h"
#include "recording.h"

namespace cardreader {

/// Keeps what a connection tells as a Recording, each piece timed from the one before on the
/// connection's clock (a replay has its own). A pause is kept as the live reads saw it: a piece
/// or an end that came within a read's wait is kept within it on replay, one that came after
/// reads ran out after as many, even where the clock put it a millisecond on the other side.
class WireRecorder final : public WireObserver {
 public:
  void Sent(std::string_view line, Time at) override;
  void Received(std::string_view bytes, Time at) override;
  void Ended(ReplyEnd end, Time at) override;
  void Read(const ReadResult& result, std::chrono::milliseconds timeout) override;

  /// Whether the request went out, so that there is an exchange to keep.
  bool HasRequest() const { return started_; }
  /// The recording, finished with FinishRecording; a connection not ended yet ends open, at
  /// `now` on the connection's clock.
  Recording Finish(std::string exchange_end, Time now);

 private:
  std::chrono::milliseconds PauseSinceLast(Time now);
  /// Notes what the reads saw before the piece or end that has just come.
  void NoteReads();
  /// Moves each pause to the side of the read timeout that the live reads saw it on.
  void KeepWhatTheReadsSaw();

  // What the reads saw before a piece or the end came: how many ran out, and whether a read
  // ended since the one before (a replay's read counts its wait afresh).
  struct ReadsBefore {
    int timed_out = 0;
    bool read_ended = false;
  };

  Recording recording_;
  Time last_;
  bool started_ = false;
  bool ended_ = false;
  std::deque<ReadsBefore> reads_before_;  // one for each piece, then the end
  ReadsBefore reads_;                     // since the last piece
  std::chrono::milliseconds read_timeout_{0};
};

}  // namespace cardreader
