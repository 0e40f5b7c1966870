/*
 * Builds a Recording from the events of one connection. Sent stores the request and starts the
 * timing, Received and Ended add what came with its pause, and Read counts the timeouts in
 * between. Pieces, ends and reads before Sent or after Ended are dropped. Finish adjusts the
 * pauses, fills in an open end if none came and moves the recording out, so it is the last call.
 */
#include "wire_recorder.h"

#include <algorithm>

#include "recording_concealment.h"

namespace cardreader {

std::chrono::milliseconds WireRecorder::PauseSinceLast(Time now) {
  const auto pause = std::chrono::round<std::chrono::milliseconds>(now - last_);
  // Keeps the exact time, not the rounded one, so rounding errors do not add up over many pieces.
  last_ = now;
  return pause;
}

void WireRecorder::Sent(std::string_view line, Time at) {
  recording_.request = line;
  last_ = at;
  started_ = true;
}

void WireRecorder::NoteReads() {
  reads_before_.push_back(reads_);
  reads_ = {};
}

void WireRecorder::Received(std::string_view bytes, Time at) {
  if (!started_ || ended_ || bytes.empty()) return;
  recording_.pieces.push_back({PauseSinceLast(at), std::string(bytes)});
  NoteReads();
}

void WireRecorder::Ended(ReplyEnd end, Time at) {
  if (!started_ || ended_) return;
  recording_.end = Recorded(end);
  recording_.end_pause = PauseSinceLast(at);
  NoteReads();
  ended_ = true;
}

void WireRecorder::Read(const ReadResult& result, std::chrono::milliseconds timeout) {
  if (!started_ || ended_) return;
  reads_.read_ended = true;
  if (result.status == ReadStatus::kTimedOut) ++reads_.timed_out;
  read_timeout_ = std::max(read_timeout_, timeout);
}

void WireRecorder::KeepWhatTheReadsSaw() {
  using std::chrono::milliseconds;
  const milliseconds limit = read_timeout_;
  if (limit <= milliseconds{0}) return;
  // As a replay counts: a read waits for the pauses of what comes while it waits, and runs out
  // once they pass its timeout; the rest of a pause falls on the next read.
  milliseconds waited{0};
  const auto keep = [&](milliseconds& pause, const ReadsBefore& reads) {
    if (reads.read_ended) waited = milliseconds{0};
    // With a limit of 1000 ms and two reads run out, the wait must lie from 2001 to 3000 ms. A
    // pause of 2000 after a fresh read becomes 2001, and 1 ms counts as waited by the third read.
    const milliseconds least =
        reads.timed_out == 0 ? milliseconds{0} : limit * reads.timed_out + milliseconds{1};
    const milliseconds most = limit * (reads.timed_out + 1);
    pause = std::clamp(waited + pause, least, most) - waited;
    waited = waited + pause - limit * reads.timed_out;
  };
  for (std::size_t i = 0; i < recording_.pieces.size() && i < reads_before_.size(); ++i) {
    keep(recording_.pieces[i].pause, reads_before_[i]);
  }
  // A connection left open was never seen to end.
  if (ended_ && reads_before_.size() > recording_.pieces.size()) {
    keep(recording_.end_pause, reads_before_.back());
  }
}

Recording WireRecorder::Finish(std::string exchange_end, Time now) {
  KeepWhatTheReadsSaw();
  if (!ended_) {
    recording_.end = RecordedEnd::kOpen;
    recording_.end_pause = started_ ? PauseSinceLast(now) : std::chrono::milliseconds{0};
  }
  FinishRecording(recording_, std::move(exchange_end));
  return std::move(recording_);
}

}  // namespace cardreader
