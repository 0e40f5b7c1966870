#include "line_framer.h"

#include <algorithm>

namespace cardreader {

void LineFramer::Append(std::string_view bytes) {
  // Drop what has been read once it outweighs the rest, so appending stays linear.
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    scanned_ = scanned_ > start_ ? scanned_ - start_ : 0;
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<ReadResult> LineFramer::TakeLine() {
  const std::size_t lf = buffer_.find('\n', std::max(start_, scanned_));
  if (lf == std::string::npos) {
    scanned_ = buffer_.size();  // a line that arrives byte by byte is searched only once
    if (Pending() > longest_line_) return ReadResult{ReadStatus::kTooLong, {}};
    return std::nullopt;
  }
  if (lf - start_ > longest_line_) return ReadResult{ReadStatus::kTooLong, {}};
  std::size_t end = lf;
  const bool crlf = end > start_ && buffer_[end - 1] == '\r';
  if (crlf) --end;
  ReadResult line{ReadStatus::kLine, buffer_.substr(start_, end - start_), crlf};
  start_ = lf + 1;
  return line;
}

std::string LineFramer::TakeRest() {
  std::string rest = buffer_.substr(start_);
  buffer_.clear();
  start_ = scanned_ = 0;
  return rest;
}

std::optional<std::string> LineFramer::TakeLastLine() {
  std::string last = TakeRest();
  if (last.empty()) return std::nullopt;
  if (last.ends_with('\r')) last.pop_back();
  return last;
}

}  // namespace cardreader
