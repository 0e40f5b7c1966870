#include "card_number.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "hex.h"
#include "reply_decoding.h"
#include "utf8.h"

namespace cardreader {

namespace {

constexpr std::size_t kShortest = 13;
constexpr std::size_t kLongest = 19;
constexpr std::size_t kShownFirst = 6;
constexpr std::size_t kShownLast = 4;

// The zero of every run of ten decimal digits in Unicode 14 (general category Nd); each digit is
// its zero plus its value.
constexpr std::array<char32_t, 66> kDigitZeros{
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2,
    0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};

// The zero of the decimal digit `c`, or 0 when `c` is none.
char32_t ZeroOf(char32_t c) {
  const auto next = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), c);
  if (next == kDigitZeros.begin()) return 0;
  const char32_t zero = *(next - 1);
  return c - zero < 10 ? zero : 0;
}

// Unicode's white space (a line break inside a line included) and its characters that show
// nothing where they are not supported (Default_Ignorable_Code_Point): joiners, direction marks,
// variation selectors, fillers, the soft hyphen, the byte order mark.
bool IsBlankOrInvisible(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x85 || c == 0xA0 || c == 0xAD ||
         c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x1680 || c == 0x17B4 ||
         c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || c == 0x205F || (c >= 0x2060 && c <= 0x206F) ||
         c == 0x3000 || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool IsDash(char32_t c) {
  return c == '-' || c == 0x58A || c == 0x5BE || c == 0x1400 || c == 0x1806 ||
         (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0x2E17 || c == 0x2E1A || c == 0x2E3A ||
         c == 0x2E3B || c == 0x2E40 || c == 0x2E5D || c == 0x301C || c == 0x3030 || c == 0x30A0 ||
         c == 0xFE31 || c == 0xFE32 || c == 0xFE58 || c == 0xFE63 || c == 0xFF0D;
}

bool IsDotOrComma(char32_t c) {
  return c == '.' || c == ',' || c == 0xB7 || c == 0x60C || c == 0x66B || c == 0x66C ||
         c == 0x6D4 || c == 0x2024 || c == 0x2027 || c == 0x3001 || c == 0x3002 || c == 0xFE50 ||
         c == 0xFE51 || c == 0xFE52 || c == 0xFF0C || c == 0xFF0E;
}

bool IsQuote(char32_t c) {
  return c == '"' || c == '\'' || c == '`' || c == 0xAB || c == 0xBB ||
         (c >= 0x2018 && c <= 0x201F) || c == 0x2032 || c == 0x2033 || c == 0x2039 || c == 0x203A ||
         c == 0xFF02 || c == 0xFF07;
}

// Also the backslash of a JSON escape whose quote was dropped, and the `?` that the request
// line writes for a character it cannot carry.
bool IsSeparator(char32_t c) {
  return IsBlankOrInvisible(c) || IsDash(c) || IsDotOrComma(c) || IsQuote(c) || c == '\\' ||
         c == '?';
}

// The code unit of a `\uXXXX` escape at `at`, or nothing.
std::optional<char32_t> EscapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  char32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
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
  bool escaped;
};

TextChar CharAt(std::string_view text, std::size_t at) {
  if (const std::optional<char32_t> unit = EscapedUnit(text, at)) {
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const std::optional<char32_t> low = EscapedUnit(text, at + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        return {0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), 12, true, true};
      }
    }
    return {*unit, 6, true, true};
  }
  if (at + 1 < text.size() && text[at] == '\\' &&
      std::string_view("\"\\/bfnrt").find(text[at + 1]) != std::string_view::npos) {
    // The quote, the backslash and the slash stand for themselves, the others are blanks.
    const char named = text[at + 1];
    const bool itself = named == '"' || named == '\\' || named == '/';
    return {static_cast<char32_t>(itself ? named : ' '), 2, true, true};
  }
  const Utf8Step step = DecodeUtf8At(text, at);
  return {step.code_point, step.length, step.valid, false};
}

struct Digit {
  std::size_t offset;  // in bytes
  std::size_t length;  // in bytes
  char32_t zero;
  int value;
  bool escaped;  // written as a JSON escape
};

// The digits of `text` in order, each with the group it belongs to: digits next to each other
// form a group, and groups that only separators part form a run.
struct DigitsOfText {
  std::vector<Digit> digits;
  // Each group as [first digit, one past its last digit), and where its run starts.
  struct Group {
    std::size_t begin;
    std::size_t end;
    std::size_t run;  // index of the first group of its run
  };
  std::vector<Group> groups;
};

DigitsOfText DigitsOf(std::string_view text) {
  DigitsOfText found;
  bool in_group = false;
  bool run_open = false;  // since the last group, only separators
  for (std::size_t at = 0; at < text.size();) {
    const TextChar step = CharAt(text, at);
    const char32_t zero = step.valid ? ZeroOf(step.code_point) : 0;
    if (zero != 0) {
      if (!in_group) {
        const std::size_t run = run_open ? found.groups.back().run : found.groups.size();
        found.groups.push_back({found.digits.size(), found.digits.size(), run});
      }
      found.digits.push_back(
          {at, step.length, zero, static_cast<int>(step.code_point - zero), step.escaped});
      found.groups.back().end = found.digits.size();
      in_group = true;
      run_open = true;
    } else {
      in_group = false;
      run_open = run_open && step.valid && IsSeparator(step.code_point);
    }
    at += step.length;
  }
  return found;
}

// Luhn's sum of the digits [begin, end), modulo 10: every second digit from the right doubled.
int LuhnSum(const std::vector<Digit>& digits, std::size_t begin, std::size_t end) {
  int sum = 0;
  for (std::size_t i = 0; begin + i < end; ++i) {
    int digit = digits[end - 1 - i].value;
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return sum % 10;
}

struct Span {
  std::size_t begin;  // first digit
  std::size_t end;    // one past the last digit
};

// The card numbers in `found`, as spans of its digits. In each run, from its first group on,
// the longest stretch of whole groups with 13 to 19 digits that counts is taken; the search
// goes on after it, or from the next group when none counts.
std::vector<Span> CardNumbers(const DigitsOfText& found, bool fills_card_field) {
  std::vector<Span> spans;
  const auto& groups = found.groups;
  for (std::size_t first = 0; first < groups.size();) {
    std::size_t taken = 0;  // one past the last group taken, 0 for none
    for (std::size_t last = first; last < groups.size() && groups[last].run == groups[first].run;
         ++last) {
      const std::size_t length = groups[last].end - groups[first].begin;
      if (length > kLongest) break;
      if (length >= kShortest &&
          (fills_card_field || LuhnSum(found.digits, groups[first].begin, groups[last].end) == 0)) {
        taken = last + 1;
      }
    }
    if (taken == 0) {
      ++first;
      continue;
    }
    spans.push_back({groups[first].begin, groups[taken - 1].end});
    first = taken;
  }
  return spans;
}

// Which digits of `found` masking hides: those between the first 6 and the last 4 of each span.
std::vector<bool> HiddenDigits(const DigitsOfText& found, const std::vector<Span>& spans) {
  std::vector<bool> hidden(found.digits.size(), false);
  for (const Span& span : spans) {
    for (std::size_t i = span.begin + kShownFirst; i + kShownLast < span.end; ++i) {
      hidden[i] = true;
    }
  }
  return hidden;
}

// What showing `found` hides: the card numbers of the card-number field, and also those found
// by Luhn's check, which may part the groups of a run otherwise. So whatever ConcealCardNumbers
// changes is never shown.
std::vector<bool> HiddenWhenShown(const DigitsOfText& found) {
  std::vector<bool> hidden = HiddenDigits(found, CardNumbers(found, true));
  const std::vector<bool> by_luhn = HiddenDigits(found, CardNumbers(found, false));
  for (std::size_t i = 0; i < hidden.size(); ++i) hidden[i] = hidden[i] || by_luhn[i];
  return hidden;
}

// Whether the digits of `part` stand in `whole` from digit `at` on, character for character.
bool SameDigitsAt(const DigitsOfText& whole, std::size_t at, const DigitsOfText& part) {
  if (at + part.digits.size() > whole.digits.size()) return false;
  return std::equal(
      part.digits.begin(), part.digits.end(),
      whole.digits.begin() + static_cast<std::ptrdiff_t>(at),
      [](const Digit& a, const Digit& b) { return a.zero == b.zero && a.value == b.value; });
}

// `c` as a JSON escape: `\\uXXXX`, or a surrogate pair of them past the first plane.
std::string EscapeOf(char32_t c) {
  const auto unit = [](char32_t u) {
    std::string out = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += HexDigit(u >> shift);
    return out;
  };
  if (c < 0x10000) return unit(c);
  return unit(0xD800 + ((c - 0x10000) >> 10)) + unit(0xDC00 + ((c - 0x10000) & 0x3FF));
}

// `text` with each hidden digit shown as `*`.
std::string Masked(std::string_view text, const DigitsOfText& found,
                   const std::vector<bool>& hidden) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < found.digits.size(); ++i) {
    if (!hidden[i]) continue;
    const Digit& digit = found.digits[i];
    out.append(text.substr(copied, digit.offset - copied));
    out += '*';
    copied = digit.offset + digit.length;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

bool HoldsCardNumber(std::string_view text, bool fills_card_field) {
  return !CardNumbers(DigitsOf(text), fills_card_field).empty();
}

std::string MaskCardNumbers(std::string_view text) {
  // What masking leaves may join with digits beside it into a run that counts again, so it goes
  // on until nothing more is hidden: what is shown never holds a card number.
  std::string shown(text);
  for (;;) {
    const DigitsOfText found = DigitsOf(shown);
    const std::vector<bool> hidden = HiddenWhenShown(found);
    if (std::find(hidden.begin(), hidden.end(), true) == hidden.end()) return shown;
    shown = Masked(shown, found, hidden);
  }
}

std::string MaskCardNumbersIn(std::string_view line, std::string_view excerpt) {
  const DigitsOfText in_line = DigitsOf(line);
  const DigitsOfText in_excerpt = DigitsOf(excerpt);
  const std::vector<bool> hidden_in_line = HiddenWhenShown(in_line);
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
  return MaskCardNumbers(Masked(excerpt, in_excerpt, hidden));
}

std::string CardFieldText(std::string_view line) {
  return MaskCardNumbersIn(line, LineValue(line));
}

std::string ConcealCardNumbers(std::string_view text, bool fills_card_field, int& concealed) {
  std::string out(text);
  const DigitsOfText found = DigitsOf(text);
  std::vector<Digit> digits = found.digits;
  for (const Span& span : CardNumbers(found, fills_card_field)) {
    const int sum_before = LuhnSum(digits, span.begin, span.end);
    for (std::size_t i = span.begin + kShownFirst; i + kShownLast < span.end; ++i) {
      digits[i].value = 0;
    }
    // The fifth digit from the right is not doubled, so any sum is one digit's choice away.
    Digit& chosen = digits[span.end - 5];
    chosen.value = (sum_before - LuhnSum(digits, span.begin, span.end) + 10) % 10;
    for (std::size_t i = span.begin + kShownFirst; i + kShownLast < span.end; ++i) {
      const char32_t digit = digits[i].zero + static_cast<char32_t>(digits[i].value);
      std::string spelled;
      if (digits[i].escaped) {
        spelled = EscapeOf(digit);
      } else {
        AppendUtf8(spelled, digit);
      }
      out.replace(digits[i].offset, digits[i].length, spelled);
    }
    ++concealed;
  }
  return out;
}

std::string ConcealRequestCardNumbers(std::string_view request, int& concealed) {
  return ConcealCardNumbers(request, true, concealed);
}

}  // namespace cardreader
