#include "quoting.h"

#include "json_string.h"
#include "utf8.h"

namespace cardreader {

namespace {

std::string QuoteMasked(std::string_view masked, QuoteStyle style, bool cut) {
  const std::string more = cut ? "..." : "";
  if (style == QuoteStyle::kJson) return JsonString(std::string(masked) + more);
  std::string quoted = "\"";
  for (const char character : EscapedText(masked, Escape::kControls)) {
    if (character == '"' && style == QuoteStyle::kName) quoted += '\\';
    quoted += character;
  }
  return quoted + more + "\"";
}

}  // namespace

std::string QuotedInput(std::string_view text, QuoteStyle style, std::size_t most_bytes,
                        TextEnd end_of_text) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + DecodeUtf8At(text, end).length;
    if (next > most_bytes) break;
    end = next;
  }
  const bool cut = end < text.size();
  const TextEnd masked_end = cut ? TextEnd::kCut : end_of_text;
  return QuoteMasked(MaskCardNumbers(text.substr(0, end), masked_end), style, cut);
}

std::string QuotedExcerpt(std::string_view line, std::string_view excerpt, TextEnd line_end) {
  return QuoteMasked(MaskCardNumbersIn(line, excerpt, Numbers::kAnyRun, line_end),
                     QuoteStyle::kText, false);
}

}  // namespace cardreader
