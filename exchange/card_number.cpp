#include "card_number.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hex.h"
#include "reply_decoding.h"
#include "utf8.h"

namespace cardreader {

namespace {

// What a code point is to the rule; generated from Unicode's data (scripts/unicode-tables.py).
enum CharClass : unsigned char {
  kSeparator,
  kLetter,
  kDecimalDigit,
  kOtherDigit,
  kUnknownCodePoint
};

struct ClassRange {
  char32_t first;
  CharClass kind;
  unsigned char first_value;  // of a digit range: the value of its first code point
};

#include "unicode_classes.inc"

constexpr std::size_t kShortest = 13;
constexpr std::size_t kLongest = 19;
constexpr std::size_t kShownFirst = 6;
constexpr std::size_t kShownLast = 4;

// A code point's class, and of a digit its value (0 to 9).
struct Class {
  CharClass kind;
  int value;
};

// Every character gets its class here, so one binary search over ranges decides it; ASCII, most
// of what is written, from a table of its own.
constexpr Class ClassInTables(char32_t c) {
  const auto after =
      std::upper_bound(std::begin(kClasses), std::end(kClasses), c,
                       [](char32_t code, const ClassRange& range) { return code < range.first; });
  const ClassRange& range = *(after - 1);
  const bool digit = range.kind == kDecimalDigit || range.kind == kOtherDigit;
  return {range.kind, digit ? range.first_value + static_cast<int>(c - range.first) : 0};
}

constexpr auto kAsciiClasses = [] {
  std::array<Class, 0x80> classes{};
  for (char32_t c = 0; c < classes.size(); ++c) classes[c] = ClassInTables(c);
  return classes;
}();

Class ClassOf(char32_t c) { return c < kAsciiClasses.size() ? kAsciiClasses[c] : ClassInTables(c); }

// The few characters that end a run although they are no letters, each for numbers that are no
// card number and stand beside each other: a slash parts a date's fields (1405/09/25), a colon a
// time's (12:30:45) and a plus sign a telephone number from the next or the terms of a sum.
bool IsDelimiter(char32_t c) { return c == '/' || c == ':' || c == '+'; }

// A decimal digit of the same length in bytes as a digit of `length` bytes (or, escaped, of
// `length` bytes of escape), which stands in for a digit with no zero of its own: another digit
// or a code point of a script the tables do not know.
char32_t ZeroOfLength(std::size_t length, std::size_t escaped) {
  // An escape of one code unit is `\uXXXX` after its backslashes, of two twice that.
  if (escaped != 0) return length == escaped + 5 ? U'0' : U'\U0001D7CE';  // MATHEMATICAL BOLD ZERO
  constexpr std::array<char32_t, 5> kZeros{0, U'0', U'\u0660', U'\uFF10', U'\U0001D7CE'};
  return kZeros[length];
}

// The code unit of a `\uXXXX` escape at `at` whose `u` follows `backslashes` backslashes, or
// nothing. Two stand where an escape in a text is itself written in JSON: a recording or the
// journal keeps a reply's `\u0034` as `\\u0034`.
std::optional<char32_t> EscapedUnit(std::string_view text, std::size_t at,
                                    std::size_t backslashes) {
  const std::size_t hex = at + backslashes + 1;
  if (hex + 4 > text.size() || text[hex - 1] != 'u') return std::nullopt;
  for (std::size_t i = at; i < hex - 1; ++i) {
    if (text[i] != '\\') return std::nullopt;
  }
  char32_t unit = 0;
  for (std::size_t i = hex; i < hex + 4; ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  return unit;
}

// One character of `text`: a JSON escape counts as the character it spells, so that a number
// written with escapes is found as well.
struct TextChar {
  char32_t code_point;
  std::size_t length;  // in bytes
  bool valid;
  std::size_t escaped;  // the backslashes of each of its JSON escapes; 0 for none
};

TextChar CharAt(std::string_view text, std::size_t at) {
  for (const std::size_t backslashes : {std::size_t{1}, std::size_t{2}}) {
    const std::optional<char32_t> unit = EscapedUnit(text, at, backslashes);
    if (!unit) continue;
    const std::size_t length = backslashes + 5;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const std::optional<char32_t> low = EscapedUnit(text, at + length, backslashes);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        return {0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), 2 * length, true,
                backslashes};
      }
    }
    return {*unit, length, true, backslashes};
  }
  if (at + 1 < text.size() && text[at] == '\\' &&
      std::string_view("\"\\/bfnrt").find(text[at + 1]) != std::string_view::npos) {
    // The quote, the backslash and the slash stand for themselves, the others are blanks.
    const char named = text[at + 1];
    const bool itself = named == '"' || named == '\\' || named == '/';
    return {static_cast<char32_t>(itself ? named : ' '), 2, true, 1};
  }
  const Utf8Step step = DecodeUtf8At(text, at);
  return {step.code_point, step.length, step.valid, 0};
}

// How the bytes of a text are read as characters. The programs write UTF-8 (and JSON escapes in
// it), but a service on Windows may send its wide strings as they are: UTF-16 or UTF-32, in
// either byte order, whose bytes of a digit other than ASCII are no digit in UTF-8 (a Persian
// 4 in UTF-16 is the bytes F4 06). Such a text is read once more in each wide encoding, from
// each byte on which its first code unit may start.
struct Reading {
  std::size_t unit;  // bytes in a code unit: 1 for UTF-8, 2 for UTF-16, 4 for UTF-32
  bool big_endian;
  std::size_t start;  // the byte the first code unit starts at
};

constexpr Reading kUtf8Reading{1, false, 0};
constexpr std::array<Reading, 12> kWideReadings{{{2, false, 0},
                                                 {2, false, 1},
                                                 {2, true, 0},
                                                 {2, true, 1},
                                                 {4, false, 0},
                                                 {4, false, 1},
                                                 {4, false, 2},
                                                 {4, false, 3},
                                                 {4, true, 0},
                                                 {4, true, 1},
                                                 {4, true, 2},
                                                 {4, true, 3}}};

struct Digit {
  std::size_t offset;  // in bytes
  std::size_t length;  // in bytes
  char32_t code_point;
  char32_t zero;        // of its script; 0 for a digit that is no decimal digit
  int value;            // kUnknown for a digit whose value is not known
  std::size_t escaped;  // written as JSON escapes after this many backslashes; 0 for not
  bool kept;            // a `?`, which stays as it is wherever it stands
  Reading reading = kUtf8Reading;
};

// The value of a digit that is not known: a `?`, which the request line puts in place of each
// character it cannot carry (a digit of another script among them), or a code point the tables
// do not know (it may be a digit of a script newer than they are).
constexpr int kUnknown = -1;

// Digits that only separators part, as [first digit, one past the last).
struct Run {
  std::size_t begin;
  std::size_t end;
  std::size_t size() const { return end - begin; }
};

struct DigitsOfText {
  std::vector<Digit> digits;
  std::vector<Run> runs;
  bool last_run_at_end = false;  // nothing but separators after the last run's digits
};

// Adds the character `c` at `at` (of `length` bytes) to the digits and runs found so far.
class RunBuilder {
 public:
  void Add(const TextChar& step, std::size_t at, Class of, const Reading& reading) {
    const bool question_mark = !step.escaped && step.code_point == '?' && reading.unit == 1;
    if (of.kind == kDecimalDigit || of.kind == kOtherDigit || of.kind == kUnknownCodePoint ||
        question_mark) {
      if (!run_open_) found_.runs.push_back({found_.digits.size(), found_.digits.size()});
      const bool known = of.kind == kDecimalDigit || of.kind == kOtherDigit;
      found_.digits.push_back(
          {at, step.length, step.code_point,
           of.kind == kDecimalDigit ? step.code_point - static_cast<char32_t>(of.value) : 0,
           known ? of.value : kUnknown, step.escaped, question_mark, reading});
      found_.runs.back().end = found_.digits.size();
      run_open_ = true;
    } else {
      run_open_ = run_open_ && of.kind == kSeparator && !IsDelimiter(step.code_point);
    }
  }
  DigitsOfText Finish() {
    found_.last_run_at_end = run_open_;
    return std::move(found_);
  }

 private:
  DigitsOfText found_;
  bool run_open_ = false;  // since the last digit, only separators
};

// The code unit of `reading` at `at`.
char32_t UnitAt(std::string_view text, std::size_t at, const Reading& reading) {
  char32_t unit = 0;
  for (std::size_t i = 0; i < reading.unit; ++i) {
    const std::size_t byte = reading.big_endian ? i : reading.unit - 1 - i;
    unit = (unit << 8) | static_cast<unsigned char>(text[at + byte]);
  }
  return unit;
}

// `text` read in a wide encoding, where the digits are the decimal digits of every script: a
// code point that is none (half a surrogate pair, past U+10FFFF) parts runs, and so do one the
// tables do not know and the other digits, as a text in another encoding than this one gives
// them by the thousand (ASCII's "p " is a superscript zero in UTF-16).
DigitsOfText WideDigitsOf(std::string_view text, const Reading& reading) {
  RunBuilder builder;
  for (std::size_t at = reading.start; at + reading.unit <= text.size();) {
    char32_t c = UnitAt(text, at, reading);
    std::size_t length = reading.unit;
    if (reading.unit == 2 && c >= 0xD800 && c <= 0xDBFF && at + 4 <= text.size()) {
      const char32_t low = UnitAt(text, at + 2, reading);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        length = 4;
      }
    }
    const bool valid = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    Class of = valid ? ClassOf(c) : Class{kSeparator, 0};
    if (of.kind == kOtherDigit || of.kind == kUnknownCodePoint) of = {kSeparator, 0};
    builder.Add({c, length, valid, 0}, at, of, reading);
    at += length;
  }
  return builder.Finish();
}

// Whether `text` may be in a wide encoding: it holds a control byte other than a line's end (the
// zero bytes of UTF-16 and UTF-32, the bytes of most scripts' digits) or bytes that are not
// UTF-8. What the programs write themselves never does, so only such texts are read again.
bool MayBeWide(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 && byte != '\r' && byte != '\n') return true;
    const Utf8Step step = DecodeUtf8At(text, at);
    if (!step.valid) return true;
    at += step.length;
  }
  return false;
}

DigitsOfText DigitsOf(std::string_view text) {
  RunBuilder builder;
  for (std::size_t at = 0; at < text.size();) {
    // A JSON escape cut short at the end of a text may have been a blank.
    if (text[at] == '\\' && at + 6 > text.size() &&
        std::all_of(
            text.begin() + static_cast<std::ptrdiff_t>(at) + 1, text.end(),
            [i = 0](char c) mutable { return i++ == 0 ? c == 'u' : HexDigitValue(c) >= 0; })) {
      break;
    }
    const TextChar step = CharAt(text, at);
    // So may a character cut short: a digit or a separator whose other bytes are not there.
    if (!step.valid && EndsInsideUtf8Sequence(text, at)) break;
    // A byte that is not UTF-8 parts a run as the separator it may have been (0xA0, a no-break
    // space in Windows-1252 and Windows-1256). An escape of half a surrogate pair alone may be
    // half of a digit's escape, whose other half a value or an excerpt lost, and so carry its
    // value: it stands as a digit not known.
    const bool half_escape = step.escaped && step.code_point >= 0xD800 && step.code_point <= 0xDFFF;
    const Class of = half_escape  ? Class{kUnknownCodePoint, 0}
                     : step.valid ? ClassOf(step.code_point)
                                  : Class{kSeparator, 0};
    builder.Add(step, at, of, kUtf8Reading);
    at += step.length;
  }
  return builder.Finish();
}

// The digits of `text` in every reading it may have: UTF-8 first, then the wide ones, those that
// find the most digits first. A wide text read from a byte off its code units, or in the other
// byte order, finds some of its digits (a surrogate pair read off its units swallows one), so
// the reading that finds them all hides them, by runs of its own.
std::vector<DigitsOfText> ReadingsOf(std::string_view text) {
  std::vector<DigitsOfText> readings;
  readings.push_back(DigitsOf(text));
  if (MayBeWide(text)) {
    for (const Reading& reading : kWideReadings) readings.push_back(WideDigitsOf(text, reading));
    std::stable_sort(readings.begin() + 1, readings.end(),
                     [](const DigitsOfText& a, const DigitsOfText& b) {
                       return a.digits.size() > b.digits.size();
                     });
  }
  return readings;
}

// Luhn's sum of the digits [begin, end), modulo 10: every second digit from the right doubled.
// Digits that are not known may give any sum: 0, as a number's does.
int LuhnSum(const std::vector<Digit>& digits, std::size_t begin, std::size_t end) {
  int sum = 0;
  for (std::size_t i = 0; begin + i < end; ++i) {
    int digit = digits[end - 1 - i].value;
    if (digit == kUnknown) return 0;
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return sum % 10;
}

// Luhn's sums of the first digits of a run, so that a stretch's sum takes two look-ups and a
// run of any length is checked in time in proportion to it: sums_[c][k] adds the run's first k
// digits, those at an offset of parity c from the run's start as they are and the others
// doubled; unknown_[k] counts the ones not known.
class LuhnSums {
 public:
  explicit LuhnSums(std::size_t run_begin) : begin_(run_begin) {}
  LuhnSums(const std::vector<Digit>& digits, const Run& run, std::size_t end) : begin_(run.begin) {
    for (std::size_t i = run.begin; i < end; ++i) Add(digits[i].value);
  }

  void Add(int value) {
    const std::size_t offset = sums_[0].size() - 1;
    const int doubled = value * 2 > 9 ? value * 2 - 9 : value * 2;
    const bool unknown = value == kUnknown;
    sums_[0].push_back(sums_[0].back() + (unknown ? 0 : offset % 2 == 0 ? value : doubled));
    sums_[1].push_back(sums_[1].back() + (unknown ? 0 : offset % 2 == 1 ? value : doubled));
    unknown_.push_back(unknown_.back() + (unknown ? 1 : 0));
  }
  void RemoveLast() {
    sums_[0].pop_back();
    sums_[1].pop_back();
    unknown_.pop_back();
  }
  /// One past the last digit added.
  std::size_t End() const { return begin_ + unknown_.size() - 1; }

  /// Whether some 13 to 19 digits in a row that end at `end` (at most End()) pass.
  bool PassEndingAt(std::size_t end) const {
    const std::size_t k = end - begin_;
    // The last digit is not doubled, nor those of its parity.
    const std::vector<int>& sums = sums_[(k - 1) % 2];
    for (std::size_t length = kShortest; length <= kLongest && length <= k; ++length) {
      if (unknown_[k] != unknown_[k - length] || (sums[k] - sums[k - length]) % 10 == 0) {
        return true;
      }
    }
    return false;
  }

 private:
  std::size_t begin_;
  std::vector<int> sums_[2] = {{0}, {0}};
  std::vector<std::size_t> unknown_ = {0};
};

// Whether some 13 to 19 digits of `run` in a row, ending in [first_end, last_end], pass Luhn's
// check.
bool PassesLuhnEnding(const LuhnSums& sums, std::size_t first_end, std::size_t last_end) {
  for (std::size_t end = first_end; end <= last_end; ++end) {
    if (sums.PassEndingAt(end)) return true;
  }
  return false;
}

// Whether `run` holds a card number that passes Luhn's check: any 13 to 19 of its digits in a
// row, as a number may stand among other digits.
bool PassesLuhn(const std::vector<Digit>& digits, const Run& run) {
  return PassesLuhnEnding(LuhnSums(digits, run, run.end), run.begin + 1, run.end);
}

// Whether `run` may hold a card number: in the card-number field (and wherever a text is shown
// whole) any 13 digits or more, elsewhere some that pass Luhn's check.
bool MayHoldCardNumber(const std::vector<Digit>& digits, const Run& run, Numbers numbers) {
  return run.size() >= kShortest && (numbers == Numbers::kAnyRun || PassesLuhn(digits, run));
}

// The run at the end of a text cut short, whose last digits may be a card number's middle.
bool IsCutRun(const DigitsOfText& found, const Run& run, TextEnd end) {
  return end == TextEnd::kCut && found.last_run_at_end && run.end == found.digits.size() &&
         run.size() > kShownFirst;
}

// The digits of `run` that no view shows: all but its first 6 and last 4 (of a run cut short,
// all but its first 6). Whatever card number a run holds, and whatever digits stand beside it,
// the number's first 6 and last 4 are all that can show of it.
Run HiddenPart(const DigitsOfText& found, const Run& run, TextEnd end) {
  if (IsCutRun(found, run, end)) return {run.begin + kShownFirst, run.end};
  return {run.begin + kShownFirst, run.end - kShownLast};
}

std::vector<bool> HiddenDigits(const DigitsOfText& found, Numbers numbers, TextEnd end) {
  std::vector<bool> hidden(found.digits.size(), false);
  for (const Run& run : found.runs) {
    if (!MayHoldCardNumber(found.digits, run, numbers) && !IsCutRun(found, run, end)) continue;
    const Run part = HiddenPart(found, run, end);
    for (std::size_t i = part.begin; i < part.end; ++i) hidden[i] = true;
  }
  return hidden;
}

// Whether the digits of `part` stand in `whole` from digit `at` on, character for character.
bool SameDigitsAt(const DigitsOfText& whole, std::size_t at, const DigitsOfText& part) {
  if (at + part.digits.size() > whole.digits.size()) return false;
  return std::equal(part.digits.begin(), part.digits.end(),
                    whole.digits.begin() + static_cast<std::ptrdiff_t>(at),
                    [](const Digit& a, const Digit& b) { return a.code_point == b.code_point; });
}

// `c` as a JSON escape: `\\uXXXX`, or a surrogate pair of them past the first plane.
std::string EscapeOf(char32_t c, std::size_t backslashes) {
  const auto unit = [backslashes](char32_t u) {
    std::string out = std::string(backslashes, '\\') + "u";
    for (int shift = 12; shift >= 0; shift -= 4) out += HexDigit(u >> shift);
    return out;
  };
  if (c < 0x10000) return unit(c);
  return unit(0xD800 + ((c - 0x10000) >> 10)) + unit(0xDC00 + ((c - 0x10000) & 0x3FF));
}

// `c` in the encoding of `reading` (a wide one), in `length` bytes: its code units, and zero
// bytes for the rest.
std::string WideSpelling(char32_t c, const Reading& reading, std::size_t length) {
  std::vector<char32_t> units;
  if (reading.unit == 2 && c >= 0x10000) {
    units = {0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF)};
  } else {
    units = {c};
  }
  std::string out;
  for (const char32_t unit : units) {
    for (std::size_t i = 0; i < reading.unit; ++i) {
      const std::size_t shift = 8 * (reading.big_endian ? reading.unit - 1 - i : i);
      out += static_cast<char>((unit >> shift) & 0xFF);
    }
  }
  out.resize(length, '\0');
  return out;
}

// What stands for a hidden digit where it is masked: a `*` in the encoding the digit was read in.
std::string Star(const Digit& digit) {
  return digit.reading.unit == 1 ? std::string("*")
                                 : WideSpelling('*', digit.reading, digit.length);
}

// `masked`, made of `text`, as valid UTF-8 where `text` was: a digit read in a wide encoding may
// take bytes of a UTF-8 character for its own, and its star would leave the rest of them cut.
std::string KeptValid(std::string_view text, std::string masked) {
  if (ToValidUtf8(masked) == masked || ToValidUtf8(text) != text) return masked;
  return ToValidUtf8(masked);
}

// Bytes [offset, offset + length) of a text written anew.
struct Replacement {
  std::size_t offset;
  std::size_t length;
  std::string bytes;
};

// `text` with `replacements` made, in the order of their offsets (none overlaps another).
std::string Replaced(std::string_view text, std::vector<Replacement> replacements) {
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.offset < b.offset; });
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const Replacement& replacement : replacements) {
    out.append(text.substr(copied, replacement.offset - copied));
    out += replacement.bytes;
    copied = replacement.offset + replacement.length;
  }
  out.append(text.substr(copied));
  return out;
}

// The stars of a text's readings, where they overlap (one digit read in two encodings, or read in
// one and taken for another in the other): a digit read alike in UTF-8 and in a wide reading
// (ASCII digits parted by zero bytes) is starred as UTF-8 reads it; otherwise the digit of more
// bytes takes the place of those it overlaps (a mathematical 5 in UTF-16 over the 0x35 of its
// surrogate pair that UTF-8 reads as a 5, a digit in UTF-32 over half of it read in UTF-16), so
// that no byte of a hidden digit stays.
class Stars {
 public:
  explicit Stars(std::size_t size) : owner_(size, kNone) {}

  void Add(const Digit& digit) {
    std::vector<std::size_t> under;
    for (std::size_t at = digit.offset; at < digit.offset + digit.length; ++at) {
      if (owner_[at] != kNone && std::find(under.begin(), under.end(), owner_[at]) == under.end()) {
        under.push_back(owner_[at]);
      }
    }
    for (const std::size_t i : under) {
      const Digit& other = digits_[i];
      if (other.code_point == digit.code_point && other.reading.unit == 1) return;
    }
    for (const std::size_t i : under) {
      if (digits_[i].length >= digit.length) {
        // Read off the other's code units (UTF-16 one byte on, where a script's digits share
        // their high byte): the bytes no star covers yet are zeros, so that none of a hidden
        // digit's shows.
        for (std::size_t at = digit.offset; at < digit.offset + digit.length; ++at) {
          if (owner_[at] == kNone) zeroed_.push_back(at);
          wide_ = true;
        }
        return;
      }
    }
    for (const std::size_t i : under) Own(digits_[i], kNone);
    wide_ = wide_ || digit.reading.unit != 1;
    digits_.push_back(digit);
    Own(digit, digits_.size() - 1);
  }

  /// Adds the digits of `found` that `hidden` marks, but a `?`, which stays.
  void AddHidden(const DigitsOfText& found, const std::vector<bool>& hidden) {
    for (std::size_t i = 0; i < found.digits.size(); ++i) {
      if (hidden[i] && !found.digits[i].kept) Add(found.digits[i]);
    }
  }

  std::string AppliedTo(std::string_view text) const {
    std::vector<Replacement> replacements;
    for (std::size_t i = 0; i < digits_.size(); ++i) {
      const Digit& digit = digits_[i];
      if (owner_[digit.offset] == i) {
        replacements.push_back({digit.offset, digit.length, Star(digit)});
      }
    }
    std::vector<bool> zeroed(text.size(), false);
    for (const std::size_t at : zeroed_) {
      if (owner_[at] == kNone && !zeroed[at]) replacements.push_back({at, 1, std::string(1, '\0')});
      zeroed[at] = true;
    }
    std::string masked = Replaced(text, std::move(replacements));
    return wide_ ? KeptValid(text, std::move(masked)) : masked;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  void Own(const Digit& digit, std::size_t owner) {
    std::fill_n(owner_.begin() + static_cast<std::ptrdiff_t>(digit.offset), digit.length, owner);
  }

  std::vector<Digit> digits_;
  std::vector<std::size_t> owner_;   // of each byte of the text, the starred digit there
  std::vector<std::size_t> zeroed_;  // bytes of digits read off the units of starred ones
  bool wide_ = false;                // a digit read in a wide encoding is among them
};

// `text` with each hidden digit shown as `*`.
std::string Masked(std::string_view text, const DigitsOfText& found,
                   const std::vector<bool>& hidden) {
  Stars stars(text.size());
  stars.AddHidden(found, hidden);
  return stars.AppliedTo(text);
}

std::string Mask(std::string_view text, Numbers numbers, TextEnd end) {
  Stars stars(text.size());
  for (const DigitsOfText& found : ReadingsOf(text)) {
    stars.AddHidden(found, HiddenDigits(found, numbers, end));
  }
  return stars.AppliedTo(text);
}

bool HoldsCardRun(const DigitsOfText& found, Numbers numbers) {
  return std::any_of(found.runs.begin(), found.runs.end(),
                     [&](const Run& run) { return MayHoldCardNumber(found.digits, run, numbers); });
}

// Whether a wide reading of `text` hides a digit that its UTF-8 reading `utf8` (whose hidden
// digits are `hidden`) does not: ASCII digits parted by zero bytes are read alike in both, and
// what UTF-8 hides of them an excerpt shows no more of.
bool HidesMoreInAWideEncoding(std::string_view text, const DigitsOfText& utf8,
                              const std::vector<bool>& hidden, Numbers numbers) {
  if (!MayBeWide(text)) return false;
  std::vector<bool> hidden_byte(text.size(), false);
  for (std::size_t i = 0; i < utf8.digits.size(); ++i) {
    if (hidden[i]) hidden_byte[utf8.digits[i].offset] = true;
  }
  for (const Reading& reading : kWideReadings) {
    const DigitsOfText found = WideDigitsOf(text, reading);
    const std::vector<bool> wide_hidden = HiddenDigits(found, numbers, TextEnd::kWhole);
    for (std::size_t i = 0; i < found.digits.size(); ++i) {
      const Digit& digit = found.digits[i];
      const auto from = hidden_byte.begin() + static_cast<std::ptrdiff_t>(digit.offset);
      if (wide_hidden[i] && std::find(from, from + static_cast<std::ptrdiff_t>(digit.length),
                                      true) == from + static_cast<std::ptrdiff_t>(digit.length)) {
        return true;
      }
    }
  }
  return false;
}

// `text` with every digit it has in a wide encoding shown as `*`: an excerpt of a line that holds
// a card number in one, whose digits an excerpt cannot place in the line.
std::string MaskEveryWideDigit(std::string_view text) {
  if (!MayBeWide(text)) return std::string(text);
  Stars stars(text.size());
  for (const Reading& reading : kWideReadings) {
    for (const Digit& digit : WideDigitsOf(text, reading).digits) stars.Add(digit);
  }
  return stars.AppliedTo(text);
}

// Sets the hidden digits [part.begin, part.end) of `run` so that the run passes Luhn's check
// somewhere exactly when it did before: zeros, and where that would change the verdict the
// fewest digits that keep it, chosen from the right end of the part.
void ChooseHiddenDigits(std::vector<Digit>& digits, const Run& run, const Run& part) {
  const bool passed = PassesLuhn(digits, run);
  // A hidden digit whose value is not known becomes a known one, as a `?` cannot be.
  for (std::size_t i = part.begin; i < part.end; ++i) {
    if (!digits[i].kept) digits[i].value = 0;
  }
  if (part.begin == part.end) return;
  if (passed) {
    // The run's last 19 digits or fewer pass by their fifth from the right, which is not
    // doubled: a number of 13 to 19 digits passes whole, as it did.
    if (run.size() < kShortest || part.end + kShownLast != run.end) return;
    const std::size_t from = run.end - std::min(run.size(), kLongest);
    Digit& chosen = digits[run.end - 5];
    if (chosen.value != kUnknown) chosen.value = (10 - LuhnSum(digits, from, run.end)) % 10;
    return;
  }
  if (!PassesLuhn(digits, run)) return;
  // No 13 to 19 digits in a row may pass. Each digit from the left is chosen so that none ending
  // with it passes (at most 7 of its 10 values are out); the last three together, for the rest.
  const std::size_t together = std::min<std::size_t>(3, part.size());
  const std::size_t last_alone = part.end - together;
  LuhnSums sums(digits, run, part.begin);
  for (std::size_t p = part.begin; p < last_alone; ++p) {
    for (digits[p].value = 0;; ++digits[p].value) {
      sums.Add(digits[p].value);
      if (digits[p].value == 9 || !sums.PassEndingAt(p + 1)) break;
      sums.RemoveLast();
    }
  }
  int combinations = 1;
  for (std::size_t i = 0; i < together; ++i) combinations *= 10;
  for (int choice = 0; choice < combinations; ++choice) {
    int rest = choice;
    for (std::size_t p = part.end; p-- > last_alone; rest /= 10) digits[p].value = rest % 10;
    for (std::size_t p = last_alone; p < run.end; ++p) sums.Add(digits[p].value);
    if (!PassesLuhnEnding(sums, last_alone + 1, run.end)) return;
    while (sums.End() > last_alone) sums.RemoveLast();
  }
}

// Whether `text` is printable ASCII without a backslash and has fewer digits than the shortest
// card number: then no reading finds any digit but its ASCII ones (no escape, no wide encoding,
// no other script), and it holds no run to hide. Most of what is masked is such, and the check
// is one pass instead of several readings.
bool TooFewDigitsForACardNumber(std::string_view text) {
  std::size_t digits = 0;
  for (const char c : text) {
    if (c < ' ' || c > '~' || c == '\\') return false;
    if (c >= '0' && c <= '9') ++digits;
  }
  return digits < kShortest;
}

}  // namespace

bool HoldsCardNumber(std::string_view text, bool fills_card_field) {
  const Numbers numbers = fills_card_field ? Numbers::kAnyRun : Numbers::kPassingLuhn;
  const std::vector<DigitsOfText> readings = ReadingsOf(text);
  return std::any_of(readings.begin(), readings.end(),
                     [&](const DigitsOfText& found) { return HoldsCardRun(found, numbers); });
}

std::string MaskCardNumbers(std::string_view text, TextEnd end) {
  return Mask(text, Numbers::kAnyRun, end);
}

// Where `excerpt` stands in `line` when it is a part of it, as it stands there (a view into the
// same bytes), or nothing.
std::optional<std::size_t> PlaceIn(std::string_view line, std::string_view excerpt) {
  const std::less_equal<const char*> at_or_before;
  if (excerpt.empty() || !at_or_before(line.data(), excerpt.data()) ||
      !at_or_before(excerpt.data() + excerpt.size(), line.data() + line.size())) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(excerpt.data() - line.data());
}

// The bytes [at, at + length) of `line`, each digit that the line hides shown hidden, wherever
// the part cuts the line: a `*` for a digit read in UTF-8, a zero byte for each byte of one read
// only in a wide encoding.
std::string MaskedPart(std::string_view line, std::size_t at, std::size_t length, Numbers numbers,
                       TextEnd line_end) {
  std::vector<std::size_t> utf8_digit_end(line.size(), 0);  // of a byte of a hidden UTF-8 digit
  std::vector<bool> hidden_wide(line.size(), false);
  for (const DigitsOfText& found : ReadingsOf(line)) {
    const std::vector<bool> hidden = HiddenDigits(found, numbers, line_end);
    for (std::size_t i = 0; i < found.digits.size(); ++i) {
      const Digit& digit = found.digits[i];
      if (!hidden[i] || digit.kept) continue;
      for (std::size_t b = digit.offset; b < digit.offset + digit.length; ++b) {
        if (digit.reading.unit == 1) {
          utf8_digit_end[b] = digit.offset + digit.length;
        } else {
          hidden_wide[b] = true;
        }
      }
    }
  }
  std::string out;
  const std::size_t end = at + length;
  for (std::size_t b = at; b < end;) {
    if (utf8_digit_end[b] != 0) {
      out += '*';
      b = std::min(end, utf8_digit_end[b]);
    } else {
      out += hidden_wide[b] ? '\0' : line[b];
      ++b;
    }
  }
  const bool any_wide = std::find(hidden_wide.begin() + static_cast<std::ptrdiff_t>(at),
                                  hidden_wide.begin() + static_cast<std::ptrdiff_t>(end),
                                  true) != hidden_wide.begin() + static_cast<std::ptrdiff_t>(end);
  return any_wide ? KeptValid(line.substr(at, length), std::move(out)) : out;
}

std::string MaskCardNumbersIn(std::string_view line, std::string_view excerpt, Numbers numbers,
                              TextEnd line_end) {
  // A line cut short may end in part of a number, and is read in full.
  if (line_end == TextEnd::kWhole && TooFewDigitsForACardNumber(line) &&
      TooFewDigitsForACardNumber(excerpt)) {
    return std::string(excerpt);
  }
  // An excerpt cut from the line where it stands shows what the line shows there, no guess.
  if (const std::optional<std::size_t> at = PlaceIn(line, excerpt)) {
    return Mask(MaskedPart(line, *at, excerpt.size(), numbers, line_end), numbers, TextEnd::kWhole);
  }
  const DigitsOfText in_line = DigitsOf(line);
  const DigitsOfText in_excerpt = DigitsOf(excerpt);
  const std::vector<bool> hidden_in_line = HiddenDigits(in_line, numbers, line_end);
  std::vector<bool> hidden(in_excerpt.digits.size(), false);
  if (std::find(hidden_in_line.begin(), hidden_in_line.end(), true) != hidden_in_line.end()) {
    // A value holds the line's last digits, a member's name its first.
    const std::size_t from_end =
        in_line.digits.size() - std::min(in_line.digits.size(), in_excerpt.digits.size());
    const std::size_t at = SameDigitsAt(in_line, from_end, in_excerpt) ? from_end : 0;
    const bool placed = SameDigitsAt(in_line, at, in_excerpt);
    for (std::size_t i = 0; i < hidden.size(); ++i) {
      hidden[i] = !placed || hidden_in_line[at + i];
    }
  }
  std::string masked = Masked(excerpt, in_excerpt, hidden);
  if (HidesMoreInAWideEncoding(line, in_line, hidden_in_line, numbers)) {
    masked = MaskEveryWideDigit(masked);
  }
  // The excerpt may join digits that the line parts, so it is masked by itself too.
  return Mask(masked, numbers, TextEnd::kWhole);
}

std::string FieldText(std::string_view line, bool card_field) {
  return MaskCardNumbersIn(line, LineValue(line),
                           card_field ? Numbers::kAnyRun : Numbers::kPassingLuhn);
}

// A hidden digit spelled with its new value as before: in its script and its encoding, escaped
// or not, so that the text keeps its length in bytes; a digit of no script, as a decimal digit
// as long as it.
std::string Spelled(const Digit& digit) {
  // A digit read in a wide encoding is a decimal digit: it has a zero of its own.
  const char32_t zero = digit.zero != 0 ? digit.zero : ZeroOfLength(digit.length, digit.escaped);
  const char32_t c = zero + static_cast<char32_t>(digit.value);
  if (digit.reading.unit != 1) return WideSpelling(c, digit.reading, digit.length);
  if (digit.escaped != 0) return EscapeOf(c, digit.escaped);
  std::string spelled;
  AppendUtf8(spelled, c);
  return spelled;
}

ConcealedText ConcealCardNumbers(std::string_view text, TextEnd end, Numbers numbers) {
  std::string out(text);
  const std::vector<DigitsOfText> readings = ReadingsOf(text);
  // Of each byte, the digit that the UTF-8 reading concealed there.
  std::vector<char32_t> concealed_in_utf8(text.size(), 0);
  // A number counts once, however many readings find it: the runs of the reading that conceals
  // the most.
  int most_in_a_reading = 0;
  for (const DigitsOfText& found : readings) {
    const bool utf8 = &found == &readings.front();
    std::vector<Digit> digits = found.digits;
    int in_reading = 0;
    for (const Run& run : found.runs) {
      if (!MayHoldCardNumber(found.digits, run, numbers) && !IsCutRun(found, run, end)) {
        continue;
      }
      const Run part = HiddenPart(found, run, end);
      // A wide reading's hidden digits become zeros, whatever Luhn's check made of them: another
      // reading of the same bytes (one off their code units) may take some of the digits it shows
      // for digits of its own to hide, so nothing of what it writes may depend on them.
      if (utf8) {
        ChooseHiddenDigits(digits, run, part);
      } else {
        for (std::size_t i = part.begin; i < part.end; ++i) digits[i].value = 0;
      }
      // A run that UTF-8 concealed as it stands, digit for digit (ASCII digits parted by zero
      // bytes), keeps UTF-8's choice, which kept Luhn's verdict. Any other run is written over
      // what the others wrote, as every digit keeps its length.
      const auto concealed_alike = [&](const Digit& digit) {
        const auto from = concealed_in_utf8.begin() + static_cast<std::ptrdiff_t>(digit.offset);
        const auto to = from + static_cast<std::ptrdiff_t>(digit.length);
        return digit.kept || std::find(from, to, digit.code_point) != to;
      };
      if (!utf8 &&
          std::all_of(digits.begin() + static_cast<std::ptrdiff_t>(part.begin),
                      digits.begin() + static_cast<std::ptrdiff_t>(part.end), concealed_alike)) {
        continue;
      }
      for (std::size_t i = part.begin; i < part.end; ++i) {
        const Digit& digit = digits[i];
        if (digit.kept) continue;
        out.replace(digit.offset, digit.length, Spelled(digit));
        if (utf8) {
          std::fill_n(concealed_in_utf8.begin() + static_cast<std::ptrdiff_t>(digit.offset),
                      digit.length, digit.code_point);
        }
      }
      ++in_reading;
    }
    most_in_a_reading = std::max(most_in_a_reading, in_reading);
  }
  return {std::move(out), most_in_a_reading};
}

ConcealedText ConcealCardNumbersByLine(std::string_view text, Numbers numbers, TextEnd rest) {
  ConcealedText out;
  out.text.reserve(text.size());
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    const ConcealedText line =
        ConcealCardNumbers(text.substr(start, end - start),
                           lf == std::string_view::npos ? rest : TextEnd::kWhole, numbers);
    out.text += line.text;
    out.count += line.count;
    start = end;
  }
  return out;
}

}  // namespace cardreader
