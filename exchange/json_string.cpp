#include "json_string.h"

#include <cstdio>

#include "utf8.h"

namespace cardreader {

void AppendJsonCharacter(std::string& out, char32_t code_point) {
  if (code_point == '"' || code_point == '\\') {
    out += '\\';
    out += static_cast<char>(code_point);
  } else if (IsTerminalControl(code_point) && code_point != 0x7F) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code_point));
    out += escape;
  } else {
    AppendUtf8(out, code_point);
  }
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = DecodeUtf8At(text, at);
    if (step.valid) {
      AppendJsonCharacter(out, step.code_point);
    } else {
      out += text[at];
    }
    at += step.length;
  }
  return out + "\"";
}

}  // namespace cardreader
