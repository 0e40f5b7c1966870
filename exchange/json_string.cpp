/*
 * Builds JSON strings one character at a time. JsonString decodes the UTF-8 and writes the short
 * escapes itself where asked; AppendJsonCharacter decides how each other valid character is
 * spelled.
 */
#include "json_string.h"

#include <cstdio>

#include "utf8.h"

namespace cardreader {

void AppendJsonCharacter(std::string& out, char32_t code_point) {
  if (code_point == '"' || code_point == '\\') {
    out += '\\';
    out += static_cast<char>(code_point);
  } else if (IsTerminalControl(code_point) && code_point != 0x7F) {
    // A backslash, a u and four digits take six bytes and the closing null a seventh; snprintf is
    // bounded by the size in case.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code_point));
    out += escape;
  } else {
    AppendUtf8(out, code_point);
  }
}

std::string JsonString(std::string_view text, JsonLineEnds line_ends) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = DecodeUtf8At(text, at);
    const char32_t c = step.code_point;
    const char* short_escape = nullptr;
    if (step.valid && line_ends == JsonLineEnds::kShort) {
      short_escape = c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\t' ? "\\t" : nullptr;
    }
    if (short_escape != nullptr) {
      out += short_escape;
    } else if (step.valid) {
      AppendJsonCharacter(out, c);
    } else {
      out += text[at];
    }
    at += step.length;
  }
  return out + "\"";
}

}  // namespace cardreader
