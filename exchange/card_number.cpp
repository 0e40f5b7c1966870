#include "card_number.h"

#include <algorithm>

namespace cardreader {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Luhn's sum of `digits`, modulo 10: every second digit from the right doubled.
int LuhnSum(std::string_view digits) {
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int digit = digits[digits.size() - 1 - i] - '0';
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return sum % 10;
}

// Calls `found(offset, length)` for every run of 13 to 19 ASCII digits in `text` that counts as
// a card number: any such run when `any_run`, else one that passes Luhn's check.
template <typename Found>
void ForEachCardNumber(std::string_view text, bool any_run, Found found) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t run_end = at;
    while (run_end < text.size() && IsDigit(text[run_end])) ++run_end;
    const std::size_t length = run_end - at;
    if (length >= 13 && length <= 19 && (any_run || LuhnSum(text.substr(at, length)) == 0)) {
      found(at, length);
    }
    at = run_end == at ? at + 1 : run_end;
  }
}

}  // namespace

std::string MaskedPan(std::string_view value) {
  const bool all_digits = std::all_of(value.begin(), value.end(), IsDigit);
  if (!all_digits || value.size() < 13 || value.size() > 19) return std::string(value);
  std::string masked(value);
  std::fill(masked.begin() + 6, masked.end() - 4, '*');
  return masked;
}

std::string MaskCardNumbers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t run_end = at;
    while (run_end < text.size() && IsDigit(text[run_end])) ++run_end;
    if (run_end == at) {
      out += text[at++];
    } else {
      out += MaskedPan(text.substr(at, run_end - at));
      at = run_end;
    }
  }
  return out;
}

bool HoldsCardNumber(std::string_view text, bool any_run) {
  bool holds = false;
  ForEachCardNumber(text, any_run, [&](std::size_t, std::size_t) { holds = true; });
  return holds;
}

std::string ConcealCardNumbers(std::string_view text, bool any_run, int& concealed) {
  std::string out(text);
  ForEachCardNumber(text, any_run, [&](std::size_t at, std::size_t length) {
    const std::string_view digits = text.substr(at, length);
    std::string hidden(digits);
    for (std::size_t i = 6; i + 4 < length; ++i) hidden[i] = '0';
    // The fifth digit from the right is not doubled, so any sum is one digit's choice away.
    const int missing = (LuhnSum(digits) - LuhnSum(hidden) + 10) % 10;
    hidden[length - 5] = static_cast<char>('0' + missing);
    out.replace(at, length, hidden);
    ++concealed;
  });
  return out;
}

}  // namespace cardreader
