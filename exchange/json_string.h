#pragma once

// JSON strings, written one way wherever the tool writes one: the request line and the
// command line's report.

#include <string>
#include <string_view>

namespace cardreader {

/// Appends `code_point` as it stands inside a JSON string: `"` and `\` after a backslash, the
/// characters a terminal may obey (IsTerminalControl; DEL aside, which JSON allows and
/// terminals ignore) as \uXXXX, every other character as its UTF-8.
void AppendJsonCharacter(std::string& out, char32_t code_point);

enum class JsonLineEnds {
  kUnicode,  // CR, LF and TAB as \u000D, \u000A, \u0009, as every other control character
  kShort,    // as \r, \n, \t, for a file that a person reads
};

/// `text` (UTF-8) as a JSON string, quotes included; bytes that are not UTF-8 pass unchanged.
std::string JsonString(std::string_view text, JsonLineEnds line_ends = JsonLineEnds::kUnicode);

}  // namespace cardreader
