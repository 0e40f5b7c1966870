#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "line_connection.h"

namespace cardreader {

/// Cuts a stream of bytes, arriving in pieces of any size, into lines: a reply as it comes off
/// the wire, a file as it is read, the bytes a client sent.
///
/// A line ends at LF; one CR right before the LF is dropped with it. More than `longest_line`
/// bytes before an LF (the CR counts) makes the stream unusable: the framer reports kTooLong as
/// soon as that many bytes are held without an LF, so it never holds much more than one line.
class LineFramer {
 public:
  explicit LineFramer(std::size_t longest_line = kMaxLineBytes) : longest_line_(longest_line) {}

  void Append(std::string_view bytes);

  /// The next whole line (kLine) or kTooLong; nothing while the line is still incomplete.
  std::optional<ReadResult> TakeLine();

  /// Hands over and forgets the bytes that belong to no line yet.
  std::string TakeRest();

  /// For a file, whose last line may lack its line end: the bytes that belong to no line yet,
  /// taken as that last line (a CR at its end dropped as before an LF); nothing when none are
  /// held.
  std::optional<std::string> TakeLastLine();

  /// Bytes held that belong to no line yet.
  std::size_t Pending() const { return buffer_.size() - start_; }

 private:
  std::size_t longest_line_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the unread part of buffer_ begins
  std::size_t scanned_ = 0;  // buffer_ holds no LF between start_ and here
};

}  // namespace cardreader
