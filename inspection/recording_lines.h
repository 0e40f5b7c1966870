#pragma once

// A recording's file read back, line by line, for a reader that streams it (reply_file.h).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/expected.h"
#include "recording.h"

namespace cardreader {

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
