/*
 * Writes bytes as pairs of hexadecimal digits, high half first, and reads such pairs back, so
 * FromHex restores what Hex wrote.
 */
#include "hex.h"

namespace cardreader {

std::string Hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Unsigned, so that the shift brings in no sign bits: 0xE9 gives 14, then 9, hence "e9".
    const auto byte = static_cast<unsigned char>(c);
    out += HexDigit(byte >> 4);
    out += HexDigit(byte);
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const int high = HexDigitValue(hex[at]);
    const int low = HexDigitValue(hex[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace cardreader
