#pragma once

// ASCII decimal and hexadecimal digits, for every place that reads or writes them: codes
// written as $6D, JSON escapes, amounts, and the bytes of a recording that are not UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace cardreader {

/// Whether `c` is one of the ASCII decimal digits 0 to 9 (no other script's digits).
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

/// Whether `text` is one or more ASCII decimal digits and nothing else.
constexpr bool IsAsciiDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

/// The value of the hexadecimal digit `c` (either case), or -1 when it is none.
constexpr int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The lower-case digit for `value` (0 to 15).
constexpr char HexDigit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

/// `bytes` as pairs of lower-case hexadecimal digits.
std::string Hex(std::string_view bytes);

/// The bytes that pairs of hexadecimal digits (either case) spell; nothing for an odd count or
/// a character that is no digit.
std::optional<std::string> FromHex(std::string_view hex);

}  // namespace cardreader
