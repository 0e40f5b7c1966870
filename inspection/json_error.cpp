#include "json_error.h"

#include <algorithm>
#include <initializer_list>

#include "exchange/quoting.h"
#include "exchange/utf8.h"

namespace cardreader {

namespace {

constexpr std::size_t kExcerptBytes = 16;

// What the reader read up to `stop` bytes of `input`: the last bytes of its line before it.
std::string ExcerptBefore(std::string_view input, std::size_t stop, TextEnd end) {
  const std::size_t line_start = stop == 0 ? 0 : input.rfind('\n', stop - 1) + 1;
  const std::size_t line_end = std::min(input.find('\n', stop), input.size());
  std::size_t start = std::max(line_start, stop - std::min(stop, kExcerptBytes));
  // Whole characters only: a cut one would read as bytes that are not UTF-8.
  while (start > line_start && start < stop &&
         (static_cast<unsigned char>(input[start]) & 0xC0) == 0x80) {
    --start;
  }
  // Whole escapes only: the hexadecimal digits of a cut `\uXXXX` would show which character,
  // a digit among them, it spelled.
  for (std::size_t escape = start; escape > line_start && start - escape < 12;) {
    --escape;
    if (input.compare(escape, 2, "\\u") == 0 && escape + 6 > start) start = escape;
  }
  const std::string_view line = input.substr(line_start, line_end - line_start);
  // Only the input's last line may be cut short.
  return QuotedExcerpt(line, input.substr(start, stop - start),
                       line_end == input.size() ? end : TextEnd::kWhole);
}

}  // namespace

std::string JsonErrorText(const nlohmann::json::exception& error, std::string_view input,
                          TextEnd end) {
  std::string_view what = error.what();
  // The library's own prefix, "[json.exception.parse_error.101] ", tells the reader nothing.
  if (const std::size_t bracket = what.find("] "); bracket != std::string_view::npos) {
    what.remove_prefix(bracket + 2);
  }
  // Where it quotes the input: what it read last, or the number it could not hold. Its words go
  // on after the quote only with what it expected there.
  std::string words(what);
  for (const std::string_view opening : {"; last read: '", " parsing '"}) {
    const std::size_t from = what.find(opening);
    if (from == std::string_view::npos) continue;
    const std::size_t expected = what.rfind("'; expected ");
    words = std::string(what.substr(0, from));
    if (expected != std::string_view::npos && expected >= from + opening.size()) {
      words += what.substr(expected + 1);
    }
    break;
  }
  std::string text = EscapedText(words, Escape::kControls);
  if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
    const std::size_t stop = std::min(parse->byte, input.size());
    text += "; read up to byte " + std::to_string(stop) + ": " + ExcerptBefore(input, stop, end);
  }
  return text;
}

std::string JsonLineErrorText(const nlohmann::json::exception& error, std::string_view line) {
  std::string text = JsonErrorText(error, line);
  if (const std::size_t at = text.find("at line 1, "); at != std::string::npos)
    text.erase(at + 3, 8);
  return text;
}

}  // namespace cardreader
