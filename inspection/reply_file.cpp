#include "reply_file.h"

#include <algorithm>
#include <memory>

#include "exchange/quoting.h"
#include "exchange/utf8.h"

namespace cardreader {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(std::string_view line) { return BlanksAtStart(line) == line.size(); }

// `need` is the size the whole start must reach, not the number of bytes to add.
FileStart Undecided(std::size_t need) { return {FileStart::Kind::kUndecided, need, 0, {}}; }

FileStart Refused(std::string why) {
  return {FileStart::Kind::kRefused, 0, 0, {1, std::move(why)}};
}

// Whether a line ended by CR alone (as old Mac editors write them) in `look_ahead`, which
// `start` holds from `from` on, is a recording's: such lines read as one, so a recording
// saved so is told by the line before a CR.
bool HoldsRecordingLineEndedByCr(std::string_view start, std::size_t from,
                                 std::string_view look_ahead, bool whole) {
  for (std::size_t at = 0, begin = 0; at < look_ahead.size(); ++at) {
    if (look_ahead[at] != '\r' && look_ahead[at] != '\n') continue;
    const std::size_t next = from + at + 1;
    // The byte after a CR may lie past the look-ahead, so it is looked up in `start`. A CR that is
    // the last byte held stands alone only if the file ends there.
    const bool cr_alone =
        look_ahead[at] == '\r' && (next < start.size() ? start[next] != '\n' : whole);
    if (cr_alone && IsRecordingLine(look_ahead.substr(begin, at - begin))) return true;
    begin = at + 1;
  }
  return false;
}

}  // namespace

FileStart ClassifyFileStart(std::string_view start, bool whole) {
  if (!whole && start.size() < kLookAheadBytes) return Undecided(kLookAheadBytes);
  if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
    return Refused("the file is UTF-16 (an editor saved it so): save it as UTF-8");
  }
  // For a recording the mark is skipped through `lines_from`; for reply bytes it stays part of the
  // reply.
  const std::size_t bom = start.starts_with(kBom) ? kBom.size() : 0;
  // Blanks before the first text use none of the look-ahead, so that they neither hide a
  // recording nor make a file of blanks anything but empty, up to as many lines as a recording
  // may idle. The bounds are on the blanks themselves, so that where the reads fall, and LF or
  // CR LF, make no difference.
  std::size_t text = bom;
  std::size_t blank_lines = 0;
  while (text < start.size()) {
    if (start[text] == '\n') {
      ++blank_lines;
      ++text;
    } else if (const std::size_t blanks = BlanksAtStart(start.substr(text)); blanks > 0) {
      text += blanks;
    } else {
      break;
    }
  }
  if (blank_lines > kMostIdleLines || text - bom > kMostLeadingBlankBytes) {
    return Refused("more than " + std::to_string(kMostIdleLines) + " blank lines or " +
                   std::to_string(kMostLeadingBlankBytes >> 20) + " MiB of blanks before any text");
  }
  // Only blanks so far. One byte over the bound is enough for the check above to refuse, hence the
  // cap; as that check has just passed, the size asked for exceeds the one held.
  if (text == start.size()) {
    if (whole) return Refused("the file is empty");
    // Twice as much each time, so that the blanks are looked at a bounded number of times.
    return Undecided(std::min(std::max(start.size() + kReadBlockBytes, 2 * start.size()),
                              bom + kMostLeadingBlankBytes + 1));
  }
  // A byte past the look-ahead, or the end of the file, tells whether a last line without a
  // line end ends the file there.
  if (!whole && start.size() - text <= kLookAheadBytes) {
    return Undecided(text + kLookAheadBytes + 1);
  }
  const std::string_view look_ahead = start.substr(bom, text - bom + kLookAheadBytes);
  const bool file_ends_there = whole && bom + look_ahead.size() == start.size();
  // The lines that end in the look-ahead (and the last line of a file that ends there): is one
  // of them a recording's?
  LineFramer lines(look_ahead.size());  // none of its lines is too long to look at
  lines.Append(look_ahead);
  std::size_t number = 0;
  std::optional<std::pair<std::size_t, std::string>> first_text;
  for (;;) {
    std::optional<std::string> line;
    if (std::optional<ReadResult> taken = lines.TakeLine()) {
      line = std::move(taken->bytes);
    } else if (file_ends_there) {
      line = lines.TakeLastLine();
    }
    if (!line) break;
    ++number;
    if (IsRecordingLine(*line)) return {FileStart::Kind::kRecording, 0, bom, {}};
    if (!first_text && !IsBlank(*line)) first_text.emplace(number, std::move(*line));
  }
  if (HoldsRecordingLineEndedByCr(start, bom, look_ahead, whole)) {
    return Refused("its lines end in CR alone: save it with LF or CR LF line ends");
  }
  return {FileStart::Kind::kReplyBytes, 0, 0,
          first_text
              ? RecordingError{first_text->first, NotAHeader(first_text->second, false)}
              : RecordingError{blank_lines + 1, NotAHeader(look_ahead.substr(text - bom), false)}};
}

// Later calls change nothing, so TakeNextLine finding the recording incomplete after a failed read
// does not hide the cause.
void ReplyFile::Fail(std::size_t line, std::string why) {
  if (!problem_) problem_ = RecordingError{line, std::move(why)};
}

// True only if bytes were added to the buffer. The size limit holds once Open has found a
// recording; bare reply bytes may go on without it.
bool ReplyFile::ReadMore() {
  if (at_end_ || problem_) return false;
  if (recording_ && bytes_read_ >= kMostRecordingBytes) {
    Fail(line_number_ + 1, "the file goes on past " + std::to_string(kMostRecordingBytes >> 20) +
                               " MiB, more than a recording of any exchange holds");
    return false;
  }
  const std::size_t had = buffer_.size();
  buffer_.resize(had + kReadBlockBytes);
  std::string error;
  const std::size_t got = read_(buffer_.data() + had, kReadBlockBytes, error);
  buffer_.resize(had + got);
  bytes_read_ += got;
  if (got > 0) return true;
  at_end_ = true;
  if (!error.empty()) Fail(0, error);
  return false;
}

// Gives nothing both at the end and on a problem; `problem_` tells which. More is read only when
// the framer has no line and the buffer is used up. A last line without a line end still counts.
std::optional<std::string> ReplyFile::NextLine() {
  std::optional<ReadResult> taken;
  while (!problem_ && !(taken = lines_.TakeLine())) {
    const bool held = at_ < buffer_.size();
    if (held) lines_.Append(std::string_view(buffer_).substr(at_));
    buffer_.clear();
    at_ = 0;
    if (held || ReadMore()) continue;
    if (problem_) break;
    std::optional<std::string> last = lines_.TakeLastLine();
    if (!last) return std::nullopt;
    taken = ReadResult{ReadStatus::kLine, std::move(*last)};
    break;
  }
  if (problem_) return std::nullopt;
  // Counted without its line end, so that LF and CR LF allow the same lines.
  if (taken->status == ReadStatus::kTooLong || taken->bytes.size() > kLongestRecordingLine) {
    Fail(line_number_ + 1, "a line longer than " + std::to_string(kLongestRecordingLine >> 20) +
                               " MiB, more than any line of a recording");
    return std::nullopt;
  }
  ++line_number_;
  return std::move(taken->bytes);
}

bool ReplyFile::TakeNextLine(std::optional<ReplyPiece>& piece) {
  for (;;) {
    const std::optional<std::string> line = NextLine();
    if (!line) {
      if (!recording_->Complete()) Fail(last_text_line_, std::string(recording_->Missing()));
      return false;
    }
    const bool blank = IsBlank(*line);
    if (!blank) {
      last_text_line_ = line_number_;
      Expected<std::optional<ReplyPiece>> taken = recording_->Take(*line);
      if (!taken) {
        Fail(line_number_, taken.error());
        return false;
      }
      if (*taken) piece = std::move(**taken);
    }
    if ((blank || (piece && piece->bytes.empty())) && ++idle_lines_ > kMostIdleLines) {
      Fail(line_number_, "more than " + std::to_string(kMostIdleLines) +
                             " lines that add no byte to the reply (blank lines or empty pieces): "
                             "no recording holds that many");
      return false;
    }
    if (blank) continue;
    if (piece && !reach_.Add(piece->bytes)) {
      Fail(line_number_, "the reply goes on more than " + std::to_string(kLongestLineWithLf) +
                             " bytes past where every exchange stops reading (" +
                             std::to_string(kMostLinesRead) + " lines, or a line longer than " +
                             std::to_string(kMaxLineBytes) +
                             " bytes): no connection receives that much, so no recording holds it");
      return false;
    }
    return true;
  }
}

// Counts carry over from piece to piece: "ab" and then "c" with its LF make one line of 3 bytes.
// The reading stops at the LF of line kMostLinesRead or at the first byte over kMaxLineBytes;
// kLongestLineWithLf more bytes are allowed and the next one gives false.
bool ReplyFile::Reach::Add(std::string_view bytes) {
  for (const char byte : bytes) {
    if (stopped) {
      if (++after_stop > kLongestLineWithLf) return false;
    } else if (byte == '\n') {
      line_bytes = 0;
      stopped = ++lines == kMostLinesRead;
    } else {
      stopped = ++line_bytes > kMaxLineBytes;
    }
  }
  return true;
}

bool ReplyFile::Open() {
  FileStart start;
  while ((start = ClassifyFileStart(buffer_, at_end_)).kind == FileStart::Kind::kUndecided) {
    while (buffer_.size() < start.need && ReadMore()) {
    }
    if (problem_) return false;
  }
  switch (start.kind) {
    case FileStart::Kind::kRefused:
      Fail(start.problem.line, std::move(start.problem.why));
      return false;
    case FileStart::Kind::kReplyBytes:
      // Kept for a reader that wants only recordings.
      not_a_recording_ = std::move(start.problem);
      return true;
    case FileStart::Kind::kRecording:
    case FileStart::Kind::kUndecided:  // the loop above goes on until the start is decided
      break;
  }
  at_ = start.lines_from;
  recording_.emplace();
  std::optional<ReplyPiece> none;
  while (!recording_->HasRequest()) {
    if (!TakeNextLine(none)) return false;
  }
  return true;
}

const Recording& ReplyFile::Head() const { return recording_->Read(); }

// Bare bytes come without pauses, those Open read first. A recording's lines are taken until one
// makes a piece or the recording is complete; lines after that wait for ReadRest.
std::optional<ReplyPiece> ReplyFile::NextPiece() {
  if (problem_) return std::nullopt;
  if (!recording_) {
    if (at_ == buffer_.size()) {
      buffer_.clear();
      at_ = 0;
      if (!ReadMore()) return std::nullopt;
    }
    const std::size_t size = std::min(buffer_.size() - at_, kLongestLineWithLf);
    ReplyPiece piece{{}, buffer_.substr(at_, size)};
    at_ += size;
    return piece;
  }
  std::optional<ReplyPiece> piece;
  while (!piece && !recording_->Complete()) {
    if (!TakeNextLine(piece)) return std::nullopt;
  }
  return piece;
}

RecordedEnd ReplyFile::End() const {
  if (!recording_) return problem_ ? RecordedEnd::kBroken : RecordedEnd::kClosed;
  return recording_->Complete() ? Head().end : RecordedEnd::kBroken;
}

std::chrono::milliseconds ReplyFile::EndPause() const {
  return recording_ && recording_->Complete() ? Head().end_pause : std::chrono::milliseconds{0};
}

std::optional<std::string> ReplyFile::Request() const {
  if (!recording_) return std::nullopt;
  return Head().request;
}

// Puts the lines after the end through the same checks; what they find shows in Problem.
void ReplyFile::ReadRest() {
  if (!recording_) return;
  std::optional<ReplyPiece> ignored;
  while (TakeNextLine(ignored)) ignored.reset();
}

Expected<Recording> ReadRecording(const ReadBytes& read, std::string_view named) {
  ReplyFile file(read);
  if (!file.Open()) return Unexpected{ProblemText(named, *file.Problem())};
  if (!file.IsRecording()) return Unexpected{ProblemText(named, *file.NotARecording())};
  Recording recording;
  while (std::optional<ReplyPiece> piece = file.NextPiece()) {
    recording.pieces.push_back(std::move(*piece));
  }
  file.ReadRest();
  if (file.Problem()) return Unexpected{ProblemText(named, *file.Problem())};
  std::deque<ReplyPiece> pieces = std::move(recording.pieces);
  recording = file.Head();
  recording.pieces = std::move(pieces);
  return recording;
}

std::string ProblemText(std::string_view named, const RecordingError& problem) {
  const std::string why = EscapedText(problem.why, Escape::kControls);
  if (problem.line == 0) return "cannot read " + std::string(named) + ": " + why;
  return std::string(named) + " line " + std::to_string(problem.line) + ": " + why;
}

std::string QuotedName(std::string_view path) { return QuotedInput(path, QuoteStyle::kName); }

// Holds a view, not a copy: the text must outlive the reader. Once it is used up the count is 0
// without an error, which ReadMore takes as the end.
ReadBytes ReadFromMemory(std::string_view text) {
  return [text, at = std::size_t{0}](char* buffer, std::size_t size, std::string&) mutable {
    const std::size_t count = std::min(size, text.size() - at);
    std::copy_n(text.data() + at, count, buffer);
    at += count;
    return count;
  };
}

Expected<Recording> ReadRecording(std::string_view text, std::string_view named) {
  return ReadRecording(ReadFromMemory(text), named);
}

// Judges the start alone, so ReadRecording may still refuse a text that passes here.
bool LooksLikeRecording(std::string_view text) {
  return ClassifyFileStart(text, true).kind == FileStart::Kind::kRecording;
}

}  // namespace cardreader
