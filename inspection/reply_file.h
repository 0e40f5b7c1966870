#pragma once

// A reply file as every program reads one (cardreader-sale --from, cardreader-sim --replay):
// a recording, or plain reply bytes, told apart by its first lines; read a line or a block at
// a time, so that no file is held whole and an endless stream is read no further than an
// exchange reads it.
//
// A file is a recording when one of the lines that end in its first 64 KiB, blank lines at its
// start not counted, is a line of a recording (IsRecordingLine); it must then be whole and sound
// from its first line that is not blank, or it is a damaged recording. Any other file holds
// plain reply bytes. A file with nothing but blanks and line ends is empty, which is neither;
// one with more blanks before its text than a recording may idle, one saved as UTF-16, or a
// recording whose lines end in CR alone, is refused as such.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/expected.h"
#include "exchange/sale_exchange.h"
#include "recording.h"
#include "recording_lines.h"
#include "replay_connection.h"

namespace cardreader {

/// Reads up to `size` bytes into `buffer` and says how many; 0 at the end, and 0 with the
/// system's reason in `error` when the read failed.
using ReadBytes = std::function<std::size_t(char* buffer, std::size_t size, std::string& error)>;

/// The most a recording file may hold: far more than the most an exchange ever receives
/// (kMostLinesRead lines of kMaxLineBytes) in the longest spelling a recording gives bytes, so
/// that an endless stream shaped as a recording ends too.
inline constexpr std::size_t kMostRecordingBytes = std::size_t{640} << 20;
/// The longest line of a recording: a piece is at most what a connection receives at once.
inline constexpr std::size_t kLongestRecordingLine = std::size_t{1} << 20;
/// The most lines of a recording that add no byte to its reply (blank lines, empty pieces): the
/// program writes none, an editor a few; an endless stream of them ends here, at once, rather
/// than after hundreds of millions of lines within kMostRecordingBytes.
inline constexpr std::size_t kMostIdleLines = 200000;
/// How much of a file's text, from its first byte that is not blank, is looked at to tell a
/// recording from reply bytes.
inline constexpr std::size_t kLookAheadBytes = std::size_t{64} << 10;
/// The most blank bytes before a file's text (besides kMostIdleLines blank lines).
inline constexpr std::size_t kMostLeadingBlankBytes = std::size_t{4} << 20;
/// How much of a file is read at once.
inline constexpr std::size_t kReadBlockBytes = std::size_t{64} << 10;

/// What the start of a reply file shows it to be.
struct FileStart {
  enum class Kind {
    kUndecided,   // more of the file decides: at least `need` bytes, or all there are
    kRecording,   // a recording, its lines from `lines_from` (past a byte-order mark)
    kReplyBytes,  // plain reply bytes; `problem` says why they are no recording
    kRefused,     // empty, UTF-16, lines ended by CR alone or too many blanks: `problem` says
  };
  Kind kind = Kind::kUndecided;
  std::size_t need = 0;
  std::size_t lines_from = 0;
  RecordingError problem;
};

/// What a file is, told from `start`, its first bytes (`whole` when they are all it holds):
/// blank lines and a byte-order mark at its start are passed over, then a recording is told
/// by the lines that end in the next kLookAheadBytes (and a last line that ends the file
/// there). Reads nothing: until the bytes decide, it says how many it needs.
FileStart ClassifyFileStart(std::string_view start, bool whole);

/// A reply file being read: the source a replay plays from.
class ReplyFile final : public ReplySource {
 public:
  explicit ReplyFile(ReadBytes read) : read_(std::move(read)) {}

  /// Reads the start of the file, as far as ClassifyFileStart needs, and for a recording its
  /// header and request. False when it is refused, a recording damaged there, or cannot be read
  /// (Problem says which).
  bool Open();
  bool IsRecording() const { return recording_.has_value(); }
  /// For a recording, what it holds but its pieces: the request, and once its end line is
  /// read the end and how the exchange ended.
  const Recording& Head() const;

  /// Plain reply bytes come in pieces of at most kLongestLineWithLf, as a live connection
  /// takes them, with no pause, ended by a close; a recording's as recorded. Nothing after the end,
  /// and at the first problem.
  std::optional<ReplyPiece> NextPiece() override;
  RecordedEnd End() const override;
  std::chrono::milliseconds EndPause() const override;
  std::optional<std::string> Request() const override;

  /// Reads the rest of a recording past what was played, keeping nothing, so that damage
  /// anywhere in the file is found as reading it whole finds it. Plain bytes are left unread.
  void ReadRest();

  /// The first problem met: a damaged recording, a read error (line 0), an empty file.
  const std::optional<RecordingError>& Problem() const { return problem_; }
  /// For plain reply bytes, why they are not a recording, for a reader that plays only those.
  const std::optional<RecordingError>& NotARecording() const { return not_a_recording_; }

 private:
  /// Reads a block more into the buffer; false at the end or on an error.
  bool ReadMore();
  /// The next line of a recording without its line end (and a CR before it); nothing at the
  /// end of the file or at a problem.
  std::optional<std::string> NextLine();
  /// The next line of a recording that is not blank, taken; a piece it gives goes to `piece`.
  bool TakeNextLine(std::optional<ReplyPiece>& piece);
  void Fail(std::size_t line, std::string why);

  /// How far a recording's reply goes past where every exchange stops reading it: after
  /// kMostLinesRead lines, or within a line longer than kMaxLineBytes. A live connection takes at
  /// most kLongestLineWithLf bytes more than the exchange needs, so a recording holds no more;
  /// an endless stream shaped as one ends there.
  struct Reach {
    /// False once the reply goes too far.
    bool Add(std::string_view bytes);
    std::size_t lines = 0;
    std::size_t line_bytes = 0;
    bool stopped = false;
    std::size_t after_stop = 0;
  };

  ReadBytes read_;
  std::string buffer_;  // the bytes read and not yet taken: plain reply bytes, or a
                        // recording's before they go to lines_
  std::size_t at_ = 0;  // where the unread part of buffer_ starts
  // Room for a longest line and a CR before its LF, so that a file saved with CR LF line ends
  // holds the same lines as with LF.
  LineFramer lines_{kLongestRecordingLine + 1};
  bool at_end_ = false;
  std::size_t bytes_read_ = 0;
  std::size_t line_number_ = 0;     // of the last line handed out
  std::size_t last_text_line_ = 0;  // the last line that was not blank
  std::size_t idle_lines_ = 0;      // lines that added no byte to the reply
  std::optional<RecordingLines> recording_;
  Reach reach_;
  std::optional<RecordingError> problem_;
  std::optional<RecordingError> not_a_recording_;
};

/// A whole recording, read from `read` with ReplyFile; when the file is not a recording, is
/// damaged or cannot be read, the first problem as ProblemText tells it of the file `named`.
Expected<Recording> ReadRecording(const ReadBytes& read, std::string_view named);
/// The same for a recording held in memory.
Expected<Recording> ReadRecording(std::string_view text, std::string_view named = "the recording");

/// Whether `text`, a whole file, is taken for a recording rather than reply bytes.
bool LooksLikeRecording(std::string_view text);

/// A problem of the file that `named` names (an option and its path), in one line: the line
/// and the reason, or why it cannot be read.
std::string ProblemText(std::string_view named, const RecordingError& problem);

/// `path` as a message names it: in double quotes, with terminal controls and invalid UTF-8
/// escaped (EscapedText) and a quote inside as \", so that the name reads as one whole.
std::string QuotedName(std::string_view path);

/// Reads `text` as a file, for ReplyFile and ReadRecording.
ReadBytes ReadFromMemory(std::string_view text);

}  // namespace cardreader
