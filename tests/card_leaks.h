#pragma once

// The property that card data never leaves: a generator of card numbers written as services,
// tills and people write them, placed in a reply and a request, and an oracle that runs them
// through the exchange, the check, the recording and its replay. Shared by a seeded table test
// and a fuzz target.
//
// The oracle runs each case twice: with a card number, and with its twin, a number of the same
// length that passes Luhn's check too and has the same first 6 and last 4 digits but differs in
// every digit between. Whatever a path shows or keeps of the digits between differs between the
// two, so every output must be the same for both. And the fields and findings of the recording's
// replay must be those of the live exchange.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/card_number.h"
#include "exchange/memory_panel.h"
#include "exchange/reply_decoding.h"
#include "exchange/sale_exchange.h"
#include "exchange/sale_request.h"
#include "exchange/utf8.h"
#include "inspection/recording.h"
#include "inspection/recording_text.h"
#include "inspection/relayed_reply.h"
#include "inspection/replay_connection.h"
#include "inspection/reply_check.h"
#include "inspection/reply_file.h"
#include "inspection/wire_recorder.h"

namespace cardreader::leaks {

/// Where choices come from: a seeded generator or a fuzzer's bytes. Below(n) is in [0, n).
class Choices {
 public:
  virtual ~Choices() = default;
  virtual std::size_t Below(std::size_t n) = 0;
  /// Whether a reply may stop inside its number. The fuzzer's open search leaves these out: in
  /// them it finds runs whose separators are not ASCII, or whose last digit is cut in its bytes,
  /// that still show a hidden digit (a limit the reference names); the seeded cases keep them.
  virtual bool MayStopInNumber() const { return true; }
};

/// A number's digits, 0 to 9 each.
using Digits = std::vector<int>;

inline int LuhnSum(const Digits& digits) {
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int digit = digits[digits.size() - 1 - i];
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return sum % 10;
}

/// Makes `digits` pass Luhn's check by its digit `at`.
inline void FixLuhn(Digits& digits, std::size_t at) {
  for (int value = 0; value < 10; ++value) {
    digits[at] = value;
    if (LuhnSum(digits) == 0) return;
  }
}

/// A card number of 13 to 19 digits that passes Luhn's check, and its twin.
inline std::array<Digits, 2> CardNumberAndTwin(Choices& choose) {
  const std::size_t length = 13 + choose.Below(7);
  Digits number(length);
  for (int& digit : number) digit = static_cast<int>(choose.Below(10));
  FixLuhn(number, length - 1);
  Digits twin = number;
  // Every digit between the first 6 and the last 4 differs; the twin passes by its 7th digit,
  // and where that would give the number's own, by its 8th as well.
  for (std::size_t i = 6; i + 4 < length; ++i)
    twin[i] = (number[i] + 1 + static_cast<int>(choose.Below(9))) % 10;
  FixLuhn(twin, 6);
  for (int step = 1; twin[6] == number[6] || twin[7] == number[7]; ++step) {
    twin[7] = (number[7] + step) % 10;
    FixLuhn(twin, 6);
  }
  return {number, twin};
}

/// The characters a number's digits are written in, for the values 0 to 9.
using DigitSet = std::array<char32_t, 10>;

// The zero of every script of decimal digits (general category Nd) of Unicode 15.0.
inline constexpr char32_t kDecimalZeros[] = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,
    0x0C66,  0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};

// Characters whose value is one digit but that are no decimal digits. The digits of each set are
// as long in UTF-8 (and so in JSON escapes) as each other and of no script, as those of a script
// are of one: concealing keeps a digit's length and script, so twins that differed in either
// would differ after it. Where a kind has no such digit of a value, another kind's stands in, or
// a code point of no character (superscript one to three alone have two bytes).
inline constexpr DigitSet kOtherDigits[] = {
    {0x378, 0xB9, 0xB2, 0xB3, 0x379, 0x380, 0x381, 0x382, 0x383, 0x38B},  // superscript
    {0x2070, 0x2081, 0x2082, 0x2083, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079},
    {0x2080, 0x2081, 0x2082, 0x2083, 0x2084, 0x2085, 0x2086, 0x2087, 0x2088, 0x2089},  // subscript
    {0x24EA, 0x2460, 0x2461, 0x2462, 0x2463, 0x2464, 0x2465, 0x2466, 0x2467, 0x2468},  // circled
    {0x24FF, 0x2776, 0x2777, 0x2778, 0x2779, 0x277A, 0x277B, 0x277C, 0x277D, 0x277E},
    {0x24EA, 0x2780, 0x2781, 0x2782, 0x2783, 0x2784, 0x2785, 0x2786, 0x2787, 0x2788},
    {0x24FF, 0x278A, 0x278B, 0x278C, 0x278D, 0x278E, 0x278F, 0x2790, 0x2791, 0x2792},
    {0x24EA, 0x24F5, 0x24F6, 0x24F7, 0x24F8, 0x24F9, 0x24FA, 0x24FB, 0x24FC, 0x24FD},
    {0x24EA, 0x2474, 0x2475, 0x2476, 0x2477, 0x2478, 0x2479, 0x247A, 0x247B, 0x247C},
    {0x24EA, 0x2488, 0x2489, 0x248A, 0x248B, 0x248C, 0x248D, 0x248E, 0x248F, 0x2490},
    {0x1F101, 0x1F102, 0x1F103, 0x1F104, 0x1F105, 0x1F106, 0x1F107, 0x1F108, 0x1F109, 0x1F10A},
    {0x1F100, 0x1F102, 0x1F103, 0x1F104, 0x1F105, 0x1F106, 0x1F107, 0x1F108, 0x1F109, 0x1F10A},
    {0x24EA, 0x1369, 0x136A, 0x136B, 0x136C, 0x136D, 0x136E, 0x136F, 0x1370, 0x1371},  // Ethiopic
    {0x1F10B, 0x10E60, 0x10E61, 0x10E62, 0x10E63, 0x10E64, 0x10E65, 0x10E66, 0x10E67, 0x10E68},
    {0x24EA, 0x2160, 0x2161, 0x2162, 0x2163, 0x2164, 0x2165, 0x2166, 0x2167, 0x2168},  // Roman
    {0x1F10C, 0x1D360, 0x1D361, 0x1D362, 0x1D363, 0x1D364, 0x1D365, 0x1D366, 0x1D367, 0x1D368},
};

// Code points that are no character of Unicode 15.0, as a script newer than the tables may
// write digits: of two bytes in UTF-8, noncharacters, and of four bytes.
inline constexpr DigitSet kUnassigned[] = {
    {0x378, 0x379, 0x380, 0x381, 0x382, 0x383, 0x38B, 0x38D, 0x3A2, 0x530},
    {0xFDD0, 0xFDD1, 0xFDD2, 0xFDEF, 0xFFFE, 0xFFFF, 0x2FE0, 0x2FE1, 0x2FEF, 0xFDD9},
    {0x1FFFE, 0x1FFFF, 0xE0080, 0xE0081, 0xE00FF, 0x10FFFF, 0x10FFFE, 0x2FFFF, 0x3134B, 0xEFFFF},
};

inline constexpr std::size_t kOtherDigitsFrom = std::size(kDecimalZeros);
inline constexpr std::size_t kUnassignedFrom = kOtherDigitsFrom + std::size(kOtherDigits);
inline constexpr std::size_t kDigitSets = kUnassignedFrom + std::size(kUnassigned);

inline DigitSet DigitSetAt(std::size_t index) {
  if (index >= kUnassignedFrom) return kUnassigned[index - kUnassignedFrom];
  if (index >= kOtherDigitsFrom) return kOtherDigits[index - kOtherDigitsFrom];
  DigitSet set{};
  for (char32_t value = 0; value < 10; ++value) set[value] = kDecimalZeros[index] + value;
  return set;
}

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Separators from every general category but the letters (each range within one category): the
// controls, format characters, private use, the marks, numbers that are no digit, punctuation,
// symbols, blanks, and the letters that show nothing. The backslash comes as its JSON escape
// only, as one alone would make an escape of what follows it.
inline constexpr CodeRange kSeparatorRanges[] = {
    {0x00, 0x1F},         {0x7F, 0x9F},       {0xAD, 0xAD},     {0x600, 0x605},
    {0x200B, 0x200F},     {0x202A, 0x202E},   {0x2060, 0x2064}, {0xFEFF, 0xFEFF},
    {0xE0001, 0xE0001},   {0xE0020, 0xE007F}, {0xE000, 0xF8FF}, {0xF0000, 0xFFFFD},
    {0x100000, 0x10FFFD}, {0x300, 0x36F},     {0x20D0, 0x20DC}, {0xFE00, 0xFE0F},
    {0xE0100, 0xE01EF},   {0x903, 0x903},     {0x93E, 0x940},   {0x488, 0x489},
    {0x20DD, 0x20E0},     {0x20E2, 0x20E4},   {0x16EE, 0x16F0}, {0x2169, 0x216F},
    {0xBC, 0xBE},         {0x2150, 0x215E},   {0x2469, 0x2473}, {0x3251, 0x325F},
    {0x5F, 0x5F},         {0x203F, 0x2040},   {0x2D, 0x2D},     {0x2010, 0x2015},
    {0x28, 0x29},         {0x5B, 0x5B},       {0x5D, 0x5D},     {0x7B, 0x7B},
    {0x7D, 0x7D},         {0x3008, 0x3011},   {0xAB, 0xAB},     {0xBB, 0xBB},
    {0x2018, 0x201F},     {0x21, 0x23},       {0x25, 0x27},     {0x2A, 0x2A},
    {0x2C, 0x2C},         {0x2E, 0x2E},       {0x3B, 0x3B},     {0x40, 0x40},
    {0xA1, 0xA1},         {0xA7, 0xA7},       {0xB6, 0xB7},     {0xBF, 0xBF},
    {0x2020, 0x2027},     {0x3001, 0x3003},   {0x3C, 0x3E},     {0x7C, 0x7C},
    {0x7E, 0x7E},         {0xAC, 0xAC},       {0xB1, 0xB1},     {0xD7, 0xD7},
    {0x2190, 0x22FF},     {0x24, 0x24},       {0xA2, 0xA5},     {0x20A0, 0x20C0},
    {0x5E, 0x5E},         {0x60, 0x60},       {0xA8, 0xA8},     {0xAF, 0xAF},
    {0xB4, 0xB4},         {0xB8, 0xB8},       {0x2C2, 0x2C5},   {0xA6, 0xA6},
    {0xA9, 0xA9},         {0xAE, 0xAE},       {0xB0, 0xB0},     {0x2100, 0x2101},
    {0x2400, 0x2426},     {0x2500, 0x25FF},   {0x2800, 0x28FF}, {0x1F300, 0x1F5FF},
    {0x20, 0x20},         {0xA0, 0xA0},       {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x2028, 0x2029},     {0x202F, 0x202F},   {0x205F, 0x205F}, {0x3000, 0x3000},
    {0x115F, 0x1160},     {0x3164, 0x3164},   {0xFFA0, 0xFFA0},
};

// What people, services and older code pages put between groups in other ways: bytes that are
// not UTF-8 (an older code page's no-break space 0xA0, a surrogate, an overlong form, a sequence
// cut short), JSON escapes of separators, and the separators most often seen.
inline constexpr std::string_view kSeparatorTexts[] = {
    "\xA0",    "\x80",    "\xBF",     "\xC0",     "\xC1\xBF", "\xED\xA0\x80",
    "\xF5",    "\xFF",    "\xE2\x82", "\xC0\xB1", "\\u0020",  "\\u0000",
    "\\ud800", "\\udfff", "\\n",      "\\t",      "\\\"",     "\\\\",
    " ",       "-",       ".",        ",",        "\u2022",   "\u00B7",
    "\u30FB",  "\u2219",  "\u00A0",   "\u200B",   "\u2013",   "'",
    "_",       "\u2009",  "\u066C",   "\u2E31",   "\u2060",   "\uFFFD"};

/// How a reply or a request as a whole is encoded: UTF-8, or as a service that writes wide
/// characters sends it.
enum class Encoding { kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

/// `utf8` (valid UTF-8) in `encoding`.
inline std::string Encoded(std::string_view utf8, Encoding encoding) {
  if (encoding == Encoding::kUtf8) return std::string(utf8);
  const bool wide = encoding == Encoding::kUtf32Le || encoding == Encoding::kUtf32Be;
  const bool big_endian = encoding == Encoding::kUtf16Be || encoding == Encoding::kUtf32Be;
  std::string out;
  const auto unit = [&](std::uint32_t value) {
    const int bytes = wide ? 4 : 2;
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (big_endian ? bytes - 1 - i : i);
      out += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Step step = DecodeUtf8At(utf8, at);
    at += step.length;
    if (wide || step.code_point < 0x10000) {
      unit(step.code_point);
    } else {
      unit(0xD800 + ((step.code_point - 0x10000) >> 10));
      unit(0xDC00 + ((step.code_point - 0x10000) & 0x3FF));
    }
  }
  return out;
}

/// The bytes of a code unit of `encoding`, of an ASCII character's.
inline std::size_t UnitBytes(Encoding encoding) {
  if (encoding == Encoding::kUtf8) return 1;
  return encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf16Be ? 2 : 4;
}

/// `c` as a JSON escape, a surrogate pair past the first plane.
inline std::string JsonEscape(char32_t c) {
  const auto unit = [](char32_t u) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
    return out;
  };
  if (c < 0x10000) return unit(c);
  return unit(0xD800 + ((c - 0x10000) >> 10)) + unit(0xDC00 + ((c - 0x10000) & 0x3FF));
}

struct Writing {
  std::size_t digits;     // a DigitSetAt index, or kDigitSets for a set per digit
  std::size_t group;      // digits between separators; 0 for none
  std::string separator;  // the bytes between groups
  bool escaped;           // digits as JSON escapes
  Encoding encoding;      // of the whole reply and request
};

/// The writings that services, tills and people were seen to use, each in the seed corpus of
/// the fuzz target and in the seeded test: a NUL after each digit, controls, marks, invisible
/// blanks, symbols, digits that are no decimal digits, code points of no character, and whole
/// replies in UTF-16 and UTF-32.
inline const std::vector<Writing>& SeenWritings() {
  using namespace std::string_literals;
  static const std::vector<Writing> writings{
      {0, 1, "\0"s, false, Encoding::kUtf8},
      {0, 4, "\0"s, false, Encoding::kUtf8},
      {0, 1, "\\u0000", false, Encoding::kUtf8},
      {0, 4, "\x01", false, Encoding::kUtf8},
      {0, 1, "\x1B", false, Encoding::kUtf8},
      {0, 1, "\x7F", false, Encoding::kUtf8},
      {0, 4, "\u0085", false, Encoding::kUtf8},
      {0, 2, "\u009B", false, Encoding::kUtf8},
      {0, 1, "\u0301", false, Encoding::kUtf8},
      {0, 1, "\uFE0F\u20E3", false, Encoding::kUtf8},
      {2, 1, "\u200D", false, Encoding::kUtf8},
      {0, 4, "\u2060", false, Encoding::kUtf8},
      {0, 1, "\uFEFF", false, Encoding::kUtf8},
      {0, 4, "\u3164", false, Encoding::kUtf8},
      {0, 4, "\u2800", false, Encoding::kUtf8},
      {0, 4, "=", false, Encoding::kUtf8},
      {0, 4, "\u20AC", false, Encoding::kUtf8},
      {0, 1, "|", false, Encoding::kUtf8},
      {0, 4, "\uE000", false, Encoding::kUtf8},
      {0, 1, "\xFF", false, Encoding::kUtf8},
      {0, 4, "\xED\xA0\x80", false, Encoding::kUtf8},
      {kOtherDigitsFrom, 0, "", false, Encoding::kUtf8},       // superscript
      {kOtherDigitsFrom + 1, 4, " ", false, Encoding::kUtf8},  // superscript
      {kOtherDigitsFrom + 3, 4, " ", false, Encoding::kUtf8},  // circled
      {kOtherDigitsFrom + 14, 0, "", false, Encoding::kUtf8},  // Roman numerals
      {kUnassignedFrom, 0, "", false, Encoding::kUtf8},
      {kUnassignedFrom + 1, 4, "-", false, Encoding::kUtf8},
      {kUnassignedFrom + 2, 4, " ", true, Encoding::kUtf8},
      {0, 0, "", false, Encoding::kUtf16Le},
      {0, 4, " ", false, Encoding::kUtf16Be},
      {0, 4, "\u00A0", false, Encoding::kUtf32Le},
      {0, 1, "-", false, Encoding::kUtf32Be},
  };
  return writings;
}

// The separators of a reply or request in UTF-16 or UTF-32. A code point below 0x100 is one byte
// and zeros, a byte from 0x80 on alone is not UTF-8: its units part a run, as the character
// itself does where a person copies it. A letter, a digit or a delimiter would not, nor the
// characters the request line writes as JSON escapes (controls, the quote, the backslash),
// whose letter `u` and `\\` the zero bytes part from each other. NUL comes with every unit.
constexpr bool SeparatesInWideText(char32_t c) {
  const bool letter = (c | 0x20) - 'a' < 26 || c == 0xAA || c == 0xB5 || c == 0xBA ||
                      (c >= 0xC0 && c != 0xD7 && c != 0xF7);
  const bool escaped = c < 0x20 || c == '"' || c == '\\';
  return !letter && !escaped && c - '0' >= 10 && c != '/' && c != ':' && c != '+' && c != '?';
}

inline constexpr std::size_t kWideSeparatorCount = [] {
  std::size_t count = 0;
  for (char32_t c = 0; c < 0x100; ++c)
    if (SeparatesInWideText(c)) ++count;
  return count;
}();

inline constexpr auto kWideSeparators = [] {
  std::array<char32_t, kWideSeparatorCount> all{};
  std::size_t at = 0;
  for (char32_t c = 0; c < 0x100; ++c) {
    if (SeparatesInWideText(c)) all[at++] = c;
  }
  return all;
}();

// One separator's bytes, drawn from the whole code space.
inline std::string ChooseSeparator(Choices& choose, Encoding encoding) {
  std::string out;
  if (encoding != Encoding::kUtf8) {
    AppendUtf8(out, kWideSeparators[choose.Below(kWideSeparators.size())]);
    return out;
  }
  for (std::size_t n = 1 + choose.Below(2); n > 0; --n) {
    if (choose.Below(3) == 0) {
      out += kSeparatorTexts[choose.Below(std::size(kSeparatorTexts))];
      continue;
    }
    const CodeRange range = kSeparatorRanges[choose.Below(std::size(kSeparatorRanges))];
    AppendUtf8(out,
               range.first + static_cast<char32_t>(choose.Below(range.last - range.first + 1)));
  }
  return out;
}

inline Writing ChooseWriting(Choices& choose) {
  const std::vector<Writing>& seen = SeenWritings();
  if (const std::size_t pick = choose.Below(seen.size() * 4); pick < seen.size()) return seen[pick];
  Writing writing{};
  writing.encoding = std::array{Encoding::kUtf8,    Encoding::kUtf8,    Encoding::kUtf8,
                                Encoding::kUtf8,    Encoding::kUtf16Le, Encoding::kUtf16Be,
                                Encoding::kUtf32Le, Encoding::kUtf32Be}[choose.Below(8)];
  writing.digits = choose.Below(kDigitSets + 1);
  writing.group = std::array<std::size_t, 6>{0, 4, 4, 3, 5, 1}[choose.Below(6)];
  writing.separator = ChooseSeparator(choose, writing.encoding);
  writing.escaped = choose.Below(6) == 0;
  if (writing.encoding != Encoding::kUtf8) {
    // Only ASCII digits stay digits in UTF-16 and UTF-32 (their bytes of other digits are none),
    // and an escape's characters are parted by zero bytes.
    writing.digits = 0;
    writing.escaped = false;
  }
  return writing;
}

inline std::string Written(const Digits& digits, const Writing& writing, Choices& choose) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (writing.group != 0 && i != 0 && i % writing.group == 0) out += writing.separator;
    const DigitSet set =
        DigitSetAt(writing.digits < kDigitSets ? writing.digits : choose.Below(kDigitSets));
    const char32_t digit = set[static_cast<std::size_t>(digits[i])];
    if (writing.escaped) {
      out += JsonEscape(digit);
    } else {
      AppendUtf8(out, digit);
    }
  }
  return out;
}

/// One case: a reply in pieces with the number in it, and the amount typed for the request.
struct Case {
  std::deque<ReplyPiece> pieces;
  RecordedEnd end = RecordedEnd::kClosed;
  std::string amount;
  std::string run;  // the number with the digits beside it, as a person would copy it
  Encoding encoding = Encoding::kUtf8;  // of the reply and the request
};

/// Builds the case for a number written as `number`: where it stands, what digits are beside
/// it, and where the reply is cut into pieces are chosen from the same choices for both twins.
class CaseMaker {
 public:
  explicit CaseMaker(Choices& choose)
      : place_(choose.Below(9)),
        before_(OtherDigits(choose)),
        after_(OtherDigits(choose)),
        cuts_{choose.Below(1 << 15), choose.Below(1 << 15)},
        before_cut_(choose.Below(48)),
        end_(std::array<RecordedEnd, 4>{RecordedEnd::kClosed, RecordedEnd::kReset,
                                        RecordedEnd::kOpen, RecordedEnd::kClosed}[choose.Below(4)]),
        stop_in_number_(choose.MayStopInNumber() && choose.Below(2) == 0),
        digits_before_stop_(choose.Below(20)) {}

  bool InRequest() const { return place_ == kInRequest; }

  Case Make(const std::string& number, Encoding encoding) const {
    const std::string run = before_ + number + after_;
    std::string line;
    Case made;
    made.amount = "1000";
    made.run = run;
    switch (place_) {
      case 0:
        line = "\"PAN\": \"" + run + "\",";
        break;
      case 1:
        line = "\"AccountNo\": \"" + run + "\",";
        break;
      case 2:
        line = "\"" + run + "\": \"x\",";
        break;
      case 3:
        line = "\"Note\": \"" + run + "\",";
        break;
      case 4:
        line = "\"Message\": \"card " + run + " declined\",";
        break;
      case 5:
        line = "\"PAN\":\"" + run + "\",";
        break;
      case kInRequest:
        made.amount = run;
        break;
      case 7:
        line = "\"ReqID\": \"17\", \"PAN\": \"" + run + "\"}";
        break;
      default:
        // Across the 16 KiB cut of a line too long, which may fall inside a character.
        line = "\"Message\": \"" +
               std::string((kMaxLineBytes - 12 - before_cut_) / UnitBytes(encoding), 'a') + run +
               "\"";
        break;
    }
    made.encoding = encoding;
    std::string plain = "{\r\n\"ReqID\": \"17\",\r\n" + line +
                        "\r\n\"ReasonCode\": \"0\",\r\n\"ReturnCode\": \"100\"\r\n}";
    // A service that stops inside the number: the line has no end and its digits go on in
    // bytes that never come.
    if (stop_in_number_ && !line.empty() && encoding == Encoding::kUtf8) {
      const std::size_t at = plain.find(run);
      plain.resize(at + 1 + digits_before_stop_ % run.size());
    }
    const std::string reply = Encoded(plain, encoding);
    // The same cuts in both twins' bytes, wherever they fall.
    std::size_t first = cuts_[0] % (reply.size() + 1);
    std::size_t second = cuts_[1] % (reply.size() + 1);
    if (first > second) std::swap(first, second);
    for (const auto& [from, to] : {std::pair{std::size_t{0}, first}, std::pair{first, second},
                                   std::pair{second, reply.size()}}) {
      if (to > from)
        made.pieces.push_back({std::chrono::milliseconds(to), reply.substr(from, to - from)});
    }
    made.end = end_;
    return made;
  }

 private:
  static std::string OtherDigits(Choices& choose) {
    static constexpr std::array<const char*, 5> kBeside{"", " ", "-", " - ", ""};
    std::string digits;
    for (std::size_t n = choose.Below(8); n > 0; --n)
      digits += static_cast<char>('0' + choose.Below(10));
    return digits.empty() ? digits : std::string(kBeside[choose.Below(kBeside.size())]) + digits;
  }

  static constexpr std::size_t kInRequest = 6;
  std::size_t place_;
  std::string before_;  // digits before the number and what parts them from it
  std::string after_;
  std::array<std::size_t, 2> cuts_;
  std::size_t before_cut_;  // bytes of the line's number before the cut
  RecordedEnd end_;
  bool stop_in_number_;
  std::size_t digits_before_stop_;
};

/// What the exchange and the check make of a reply on a replay connection.
struct Seen {
  std::vector<std::string> fields;
  std::vector<Finding> findings;
  friend bool operator==(const Seen&, const Seen&) = default;
};

inline Seen Run(ReplayConnection& connection, const std::string& amount,
                std::vector<WireObserver*> observers = {}) {
  MemoryPanel panel;
  panel.SetText(Field::txtAmount, amount);
  panel.SetText(Field::Edt_Port, "1024");
  ReceivedReply reply;
  connection.AddWireObserver(reply);
  for (WireObserver* observer : observers) connection.AddWireObserver(*observer);
  LineConnection& line_connection = connection;
  reply.end = RunSaleExchange(panel, line_connection);
  Seen seen{{}, CheckReply(reply)};
  for (const ReplyKey& key : kReplyKeys) seen.fields.push_back(panel.Text(key.field));
  return seen;
}

/// Every output of the case: the fields and findings, the recording, and what a reader of the
/// recording says of it damaged. Fails (returns a reason) where the replay of the recording
/// does not see what the live exchange saw.
struct Outputs {
  std::vector<std::string> texts;
  std::string broken;  // a property that does not hold, or empty
};

inline Outputs OutputsOf(const Case& c) {
  Outputs out;
  ReplayConnection live(c.pieces, c.end);
  WireRecorder recorder;
  const Seen seen = Run(live, c.amount, {&recorder});
  const Recording recording = recorder.Finish("the exchange ended", live.Now());
  const std::string text = RecordingText(recording);
  out.texts = seen.fields;
  for (const Finding& finding : seen.findings) out.texts.push_back(finding.text);
  out.texts.push_back(text);

  const Expected<Recording> read = ReadRecording(text);
  if (!read) {
    out.broken = "the recording does not read back: " + read.error();
    return out;
  }
  const Recording& kept = *read;
  ReplayConnection replay(kept.pieces, kept.end, kept.end_pause);
  if (const Seen replayed = Run(replay, c.amount); replayed != seen) {
    out.broken = "the replay sees other fields or findings:";
    for (const Seen* one : {&seen, &replayed}) {
      out.broken += "\n--";
      for (const std::string& field : one->fields)
        out.broken += "\n" + EscapedText(field, Escape::kAllButAscii);
      for (const Finding& finding : one->findings)
        out.broken += "\n" + EscapedText(finding.text.substr(0, 300), Escape::kAllButAscii);
    }
  }

  // What a relay between a till and this service keeps of the same exchange: the recording and
  // findings of the reply as a sale reads it, and both sides concealed as the journal keeps them.
  Recording crossed;
  crossed.request = Encoded(SaleRequestLine(c.amount), c.encoding);
  crossed.pieces = c.pieces;
  crossed.end = c.end;
  const ReadReply relayed = ReadRelayedReply(crossed);
  out.texts.push_back(RecordingText(relayed.recording));
  for (const Finding& finding : relayed.findings) out.texts.push_back(finding.text);
  std::string reply;
  for (const ReplyPiece& piece : c.pieces) reply += piece.bytes;
  out.texts.push_back(ConcealCardNumbersByLine(reply).text);
  out.texts.push_back(
      ConcealCardNumbersByLine(crossed.request + "\r\n", Numbers::kPassingLuhn).text);

  // A reader quotes the line it cannot take.
  const std::string note = "# from the shop: card " + c.run + "\n";
  for (const std::string& damaged : {note + text, text.substr(0, text.find('\n') + 1) + note +
                                                      text.substr(text.find('\n') + 1)}) {
    const Expected<Recording> error = ReadRecording(damaged);
    if (!error) out.texts.push_back(error.error());
  }
  return out;
}

/// The property for a number written as `writing`, the rest from `choose`.
/// Choices from a seeded generator, for the seeded runs of the property.
class SeededChoices final : public Choices {
 public:
  explicit SeededChoices(unsigned seed) : engine_(seed) {}
  std::size_t Below(std::size_t n) override {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
  }

 private:
  std::mt19937 engine_;
};

/// A case and its twin's: the same in all but the digits of the number between its first 6 and
/// its last 4, written as `writing` says.
inline std::array<Case, 2> TwinCases(Choices& choose, Writing writing) {
  const auto [number, twin] = CardNumberAndTwin(choose);
  const CaseMaker maker(choose);
  // A person types no JSON escapes into the amount: they go out as the text they are.
  if (maker.InRequest()) {
    writing.escaped = false;
    if (writing.separator.find('\\') != std::string::npos) writing.separator = " ";
  }
  // A script per digit is chosen anew for each digit, the same for both twins.
  std::vector<std::size_t> saved;
  struct Replaying final : Choices {
    std::vector<std::size_t>& values;
    Choices* source;
    std::size_t at = 0;
    Replaying(std::vector<std::size_t>& v, Choices* s) : values(v), source(s) {}
    std::size_t Below(std::size_t n) override {
      if (source) values.push_back(source->Below(n));
      return values[at++] % n;
    }
  };
  Replaying first(saved, &choose);
  const std::string written = Written(number, writing, first);
  Replaying second(saved, nullptr);
  const std::string written_twin = Written(twin, writing, second);
  return {maker.Make(written, writing.encoding), maker.Make(written_twin, writing.encoding)};
}

/// The property for one choice of everything: empty when it holds, else what broke.
inline std::string Check(Choices& choose, Writing writing) {
  const auto [first, second] = TwinCases(choose, writing);
  const Outputs a = OutputsOf(first);
  if (!a.broken.empty()) return a.broken;
  const Outputs b = OutputsOf(second);
  if (!b.broken.empty()) return b.broken;
  if (a.texts.size() != b.texts.size()) {
    // A finding one twin has and the other lacks tells the digits apart.
    std::string both = "the twins give a different number of outputs:";
    for (const Outputs* outputs : {&a, &b}) {
      both += "\n--";
      for (const std::string& text : outputs->texts)
        both += "\n" + EscapedText(text.substr(0, 300), Escape::kAllButAscii);
    }
    return both;
  }
  for (std::size_t i = 0; i < a.texts.size(); ++i) {
    if (a.texts[i] != b.texts[i]) {
      // Where the two first differ, with what stands around it.
      const std::size_t at = static_cast<std::size_t>(
          std::mismatch(a.texts[i].begin(), a.texts[i].end(), b.texts[i].begin(), b.texts[i].end())
              .first -
          a.texts[i].begin());
      const std::size_t from = at - std::min<std::size_t>(at, 200);
      return "output " + std::to_string(i) + " shows digits it hides, from byte " +
             std::to_string(at) + ":\n" +
             EscapedText(a.texts[i].substr(from, 300), Escape::kAllButAscii) + "\n" +
             EscapedText(b.texts[i].substr(from, 300), Escape::kAllButAscii);
    }
  }
  return {};
}

/// Check with a writing chosen too.
inline std::string Check(Choices& choose) { return Check(choose, ChooseWriting(choose)); }

}  // namespace cardreader::leaks
