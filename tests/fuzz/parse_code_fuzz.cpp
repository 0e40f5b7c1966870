// ParseCode against a reference model written the other way round: a regular expression for
// the accepted forms and plain integer arithmetic on what it captures.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

#include "exchange/reply_decoding.h"
#include "fuzz_check.h"

using namespace cardreader;

namespace {

// Gives 0 for every text the form refuses, so a refusal and a real zero compare as equal.
std::int32_t ReferenceParseCode(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  // Commas and parentheses go only after the trim, so blanks they enclosed stay. "( 5" becomes "
  // 5", which the form's leading blanks allow, while "(5 )" becomes "5 " and gives 0.
  std::string cleaned;
  for (std::size_t i = first; i < last; ++i) {
    if (text[i] != ',' && text[i] != '(' && text[i] != ')') cleaned += text[i];
  }

  // Group 2, the hex prefix, is matched only in the hex alternative, so it also tells which group
  // holds the digits: 3 for hex, 4 for decimal.
  static const std::regex form("^ *([+-]?)(?:(\\$|0[xX]|[xX])([0-9A-Fa-f]+)|([0-9]+))$");
  std::smatch match;
  if (!std::regex_match(cleaned, match, form)) return 0;
  const bool negative = match[1] == "-";
  const bool hex = match[2].matched;
  std::string digits = hex ? match[3].str() : match[4].str();
  // Leading zeros must not count towards the length limits below. A text of zeros only is left
  // empty and read as 0.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (hex) {
    if (digits.size() > 8) return 0;
    const auto pattern =
        static_cast<std::uint32_t>(digits.empty() ? 0 : std::stoul(digits, nullptr, 16));
    // Unsigned negation wraps modulo 2^32: "$FFFFFFFF" and "-$1" both give -1.
    return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
  }
  // Ten digits always fit a long long, so std::stoll cannot throw; the exact range is tested after
  // the sign, which lets -2147483648 through but not 2147483648.
  if (digits.size() > 10) return 0;
  const long long magnitude = digits.empty() ? 0 : std::stoll(digits);
  const long long value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64) return 0;  // longer texts add nothing but regex time
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::Check(ParseCode(text) == ReferenceParseCode(text), "ParseCode agrees with the model");
  return 0;
}
