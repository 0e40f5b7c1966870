#include "reply_decoding.h"

#include <algorithm>
#include <array>

#include "hex.h"
#include "utf8.h"

namespace cardreader {

namespace {

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string WithoutAny(std::string_view text, std::string_view unwanted) {
  std::array<bool, 256> drop{};
  for (char c : unwanted) drop[static_cast<unsigned char>(c)] = true;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!drop[static_cast<unsigned char>(c)]) out += c;
  }
  return out;
}

// The 32-bit pattern spelled by `digits`, or false when a character is no hex digit or the
// value needs more than 32 bits.
bool ParseHexPattern(std::string_view digits, std::uint32_t& pattern) {
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu) return false;
  }
  pattern = static_cast<std::uint32_t>(value);
  return true;
}

// The magnitude spelled by ASCII decimal `digits`, or false past `limit`.
bool ParseDecimal(std::string_view digits, std::uint64_t limit, std::uint64_t& magnitude) {
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > limit) return false;
  }
  magnitude = value;
  return true;
}

}  // namespace

std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

std::string LineValue(std::string_view line) {
  // Dropping the quotes, trimming, dropping the commas and trimming again comes to the same as
  // dropping both at once and trimming: neither a quote nor a comma is trimmed, so the first
  // trim only takes ends that the last one would take anyway.
  const std::string stripped = WithoutAny(line, "\",");
  const std::string_view rest = TrimControls(stripped);

  // The value starts one character past the colon, or one character past the start when
  // there is no colon.
  const std::size_t colon = rest.find(':');
  const std::size_t skipped = colon == std::string_view::npos ? 0 : colon + 1;
  if (skipped >= rest.size()) return {};
  const std::size_t value_start = skipped + DecodeUtf8At(rest, skipped).length;
  return std::string(TrimControls(rest.substr(std::min(value_start, rest.size()))));
}

std::string CleanNumber(std::string_view text) { return WithoutAny(text, ",()"); }

namespace {

// A code's text as ReadCode's grammar parts it: the sign, the base and the digits after them,
// which may still be no digits of that base or too many.
struct CodeSpelling {
  bool negative = false;
  bool hexadecimal = false;
  std::string_view digits;  // in the text given to SpellingOf
};

// `cleaned` is a text trimmed and cleaned as ParseCode's rules say.
CodeSpelling SpellingOf(std::string_view cleaned) {
  CodeSpelling spelling;
  std::string_view rest = cleaned;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    spelling.negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X') ||
      rest.starts_with("0x") || rest.starts_with("0X")) {
    rest.remove_prefix(rest.front() == '0' ? 2 : 1);
    spelling.hexadecimal = true;
  }
  spelling.digits = rest;
  return spelling;
}

}  // namespace

std::optional<std::int32_t> ReadCode(std::string_view text) {
  const std::string cleaned = CleanNumber(TrimControls(text));
  const CodeSpelling spelling = SpellingOf(cleaned);
  if (spelling.hexadecimal) {
    std::uint32_t pattern = 0;
    if (!ParseHexPattern(spelling.digits, pattern)) return std::nullopt;
    return static_cast<std::int32_t>(spelling.negative ? 0u - pattern : pattern);
  }
  const std::uint64_t limit = spelling.negative ? 2147483648u : 2147483647u;
  std::uint64_t magnitude = 0;
  if (!ParseDecimal(spelling.digits, limit, magnitude)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(spelling.negative ? -value : value);
}

bool SpellsCodeOutOfRange(std::string_view text) {
  const std::string cleaned = CleanNumber(TrimControls(text));
  const CodeSpelling spelling = SpellingOf(cleaned);
  const bool all_digits =
      !spelling.digits.empty() && std::ranges::all_of(spelling.digits, [&](char c) {
        return spelling.hexadecimal ? HexDigitValue(c) >= 0 : IsAsciiDigit(c);
      });
  return all_digits && !ReadCode(text);
}

std::int32_t ParseCode(std::string_view text) { return ReadCode(text).value_or(0); }

}  // namespace cardreader
