#pragma once

// The one way the programs quote what came from outside (a reply, a request, a file's line, a
// rule, an argument, a name) in what they write for a person or a file: card numbers masked by
// the one rule (card_number.h), terminal controls and bytes that are not UTF-8 escaped, in
// double quotes. Nothing that quotes input goes another way.

#include <cstddef>
#include <string>
#include <string_view>

#include "card_number.h"

namespace cardreader {

enum class QuoteStyle {
  kText,  // "text", controls escaped as EscapedText escapes them for a terminal
  kName,  // the same, and a quote inside as \", so that a name reads as one whole
  kJson,  // a JSON string
};

/// `text` quoted, with at most `most_bytes` of it (whole characters, then "..." inside the
/// quotes); a text cut so, or one that `end` says was cut before, is masked as one that may go
/// on past its end.
std::string QuotedInput(std::string_view text, QuoteStyle style = QuoteStyle::kText,
                        std::size_t most_bytes = std::string_view::npos,
                        TextEnd end = TextEnd::kWhole);

/// `text` quoted as a JSON string (QuotedInput with kJson), for what names JSON members.
inline std::string QuotedAsJson(std::string_view text) {
  return QuotedInput(text, QuoteStyle::kJson);
}

/// An excerpt of `line` quoted (kText), masked as the line's own card numbers are
/// (MaskCardNumbersIn; `line_end` kCut for a line cut short).
std::string QuotedExcerpt(std::string_view line, std::string_view excerpt,
                          TextEnd line_end = TextEnd::kWhole);

}  // namespace cardreader
