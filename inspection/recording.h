#pragma once

// A recording of what one exchange sent and received, to hand a reply over from the PC where it
// was seen to whoever fixes the service, and to play it back there exactly: the request line,
// every piece of reply bytes as it arrived with the pause before it, and how the connection
// ended. As a file it is JSON Lines, one event per line, for a person to read in a bug report.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/expected.h"
#include "exchange/wire_observer.h"

namespace cardreader {

/// One piece of reply bytes as it arrived, after a pause.
struct ReplyPiece {
  std::chrono::milliseconds pause{0};
  std::string bytes;
  friend bool operator==(const ReplyPiece&, const ReplyPiece&) = default;
};

struct Recording {
  std::string request;  // the request line as sent, without its CR LF
  std::deque<ReplyPiece> pieces;
  ReplyEnd end = ReplyEnd::kClosed;
  std::chrono::milliseconds end_pause{0};  // after the last piece (or the request), to the end
  std::string exchange_end;                // how the exchange ended, in words, for the reader
  int concealed_card_numbers = 0;
  friend bool operator==(const Recording&, const Recording&) = default;
};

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

/// The last step before a recording is kept: notes how the exchange ended, in words, and
/// conceals its card numbers.
void FinishRecording(Recording& recording, std::string exchange_end);

/// Conceals the card numbers in `recording` where they stand (ConcealCardNumbers of
/// card_number.h), in the request and in each reply line, across the pieces a line may be cut
/// into, keeping every piece's length: what no view shows is not kept. The bytes after the last
/// line end of a connection left open count as a line cut short. `concealed_card_numbers`
/// counts the numbers (a number concealed before counts again).
void ConcealCardNumbers(Recording& recording);

/// The recording as JSON Lines: the format line, the request, a line per piece, the end. A piece
/// that is valid UTF-8 stands as `text`, any other as `hex`, so the file replays byte for byte.
std::string RecordingText(const Recording& recording);

struct RecordingError {
  std::size_t line;  // 1 for the first line of the file
  std::string why;
};

/// Reads a recording's lines one at a time, in the order they must come, for a reader that
/// streams the file (reply_file.h): the header, the request, the pieces, the end.
class RecordingLines {
 public:
  RecordingLines();
  ~RecordingLines();
  RecordingLines(RecordingLines&&) noexcept;
  RecordingLines& operator=(RecordingLines&&) noexcept;

  /// Takes the next line of the file that is not blank, without its line end: a piece line
  /// gives its piece, any other nothing; the reason when it is not what its place needs.
  Expected<std::optional<ReplyPiece>> Take(std::string_view line);
  /// The header and the request are read.
  bool HasRequest() const;
  /// The end line is read.
  bool Complete() const;
  /// What is missing when the file ends before the end line.
  std::string_view Missing() const;
  /// What was read but the pieces, which are handed out as they come: the request, the count
  /// of concealed card numbers, and once complete the end, its pause and its words.
  const Recording& Read() const;

 private:
  class Reader;
  std::unique_ptr<Reader> reader_;
};

/// Whether a line of a file is one of a recording's (a JSON object with a member only a
/// recording's lines have: "recording", "request", "after_ms").
bool IsRecordingLine(std::string_view line);

/// Why `line`, a file's first line that is not blank, is not a recording's header: the line as
/// it is, and what a header is; in a file that is a damaged recording, or none at all.
std::string NotAHeader(std::string_view line, bool damaged);

}  // namespace cardreader
