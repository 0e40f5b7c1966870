#include "utf8.h"

#include <algorithm>
#include <cstdio>

namespace cardreader {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Step DecodeUtf8At(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  const Utf8Step invalid{kReplacementCharacter, 1, false};
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;  // below this the sequence is an overlong form
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return invalid;
  }
  // Must come before the loop, which would otherwise read past the end: a text ending in E2 82 has
  // 2 bytes left where the lead byte asks for 3.
  if (text.size() - offset < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[offset + i]);
    if (!IsContinuation(byte)) return invalid;
    // Each continuation byte adds six bits: for E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  // The bit patterns alone let through C0 80 (value 0, below 0x80), ED A0 80 (the surrogate
  // 0xD800) and F4 90 80 80 (0x110000), so the finished value is checked as well.
  if (code_point < smallest || code_point > 0x10FFFF || surrogate) return invalid;
  return {code_point, length, true};
}

bool EndsInsideUtf8Sequence(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
  // E2 82 holds 2 of 3 bytes and counts as cut, E2 82 AC is whole, and E2 41 is broken rather than
  // cut. The length 0 of ASCII or a lone continuation byte fails the comparison.
  const std::string_view rest = text.substr(offset + 1);
  return rest.size() + 1 < length && std::all_of(rest.begin(), rest.end(), [](char c) {
           return IsContinuation(static_cast<unsigned char>(c));
         });
}

// The caller must pass a real character: surrogates and values above 0x10FFFF are not checked for.
void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string ToValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t offset = 0; offset < bytes.size();) {
    // ASCII, nearly every reply byte, is copied a run at a time.
    std::size_t ascii_end = offset;
    while (ascii_end < bytes.size() && static_cast<unsigned char>(bytes[ascii_end]) < 0x80) {
      ++ascii_end;
    }
    out.append(bytes, offset, ascii_end - offset);
    offset = ascii_end;
    if (offset == bytes.size()) break;
    const Utf8Step step = DecodeUtf8At(bytes, offset);
    if (step.valid) {
      out.append(bytes.substr(offset, step.length));
    } else {
      // One bad byte becomes three (EF BF BD), so the result can outgrow the size reserved.
      AppendUtf8(out, kReplacementCharacter);
    }
    offset += step.length;
  }
  return out;
}

bool IsDirectionControl(char32_t code_point) {
  return (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069) || code_point == 0x200E ||
         code_point == 0x200F || code_point == 0x061C;
}

bool IsTerminalControl(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
         IsDirectionControl(code_point);
}

bool IsBlankInALine(char32_t code_point) {
  return code_point == ' ' || code_point == '\t' || code_point == '\r' || code_point == 0xA0 ||
         (code_point >= 0x2000 && code_point <= 0x200B) || code_point == 0x202F ||
         code_point == 0x205F || code_point == 0x3000 || code_point == 0xFEFF;
}

std::size_t BlanksAtStart(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Step step = DecodeUtf8At(text, at);
    // An invalid byte ends the run just as a visible character does. A tab, C2 A0 and an x give 3,
    // since bytes are counted and not characters.
    if (!step.valid || !IsBlankInALine(step.code_point)) break;
    at += step.length;
  }
  return at;
}

std::string EscapedText(std::string_view bytes, Escape how) {
  std::string out;
  out.reserve(bytes.size());
  const auto escape_code_point = [&out](char32_t code_point) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(code_point));
    out += hex;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    const Utf8Step step = DecodeUtf8At(bytes, at);
    if (how == Escape::kDirectionControls) {
      if (step.valid && IsDirectionControl(step.code_point)) {
        escape_code_point(step.code_point);
      } else {
        out.append(bytes, at, step.length);
      }
    } else if (how == Escape::kAllButAscii && byte == '\\') {
      out += "\\\\";
    } else if (!step.valid || (step.valid && step.code_point < 0x80 && IsTerminalControl(byte)) ||
               (how == Escape::kAllButAscii && byte >= 0x80)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
      at += 1;
      continue;
    } else if (IsTerminalControl(step.code_point)) {
      escape_code_point(step.code_point);
    } else {
      out.append(bytes, at, step.length);
    }
    at += step.length;
  }
  return out;
}

}  // namespace cardreader
