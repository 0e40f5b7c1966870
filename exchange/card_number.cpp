#include "card_number.h"

#include <algorithm>

namespace cardreader {

std::string MaskedPan(std::string_view value) {
  const bool all_digits =
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!all_digits || value.size() < 13 || value.size() > 19) return std::string(value);
  std::string masked(value);
  std::fill(masked.begin() + 6, masked.end() - 4, '*');
  return masked;
}

std::string MaskCardNumbers(std::string_view text) {
  const auto is_digit = [&text](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t run_end = at;
    while (run_end < text.size() && is_digit(run_end)) ++run_end;
    if (run_end == at) {
      out += text[at++];
    } else {
      out += MaskedPan(text.substr(at, run_end - at));
      at = run_end;
    }
  }
  return out;
}

namespace {

bool PassesLuhn(std::string_view digits) {
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int digit = digits[digits.size() - 1 - i] - '0';
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return sum % 10 == 0;
}

}  // namespace

bool HoldsCardNumber(std::string_view text, bool any_run) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t run_end = at;
    while (run_end < text.size() && text[run_end] >= '0' && text[run_end] <= '9') ++run_end;
    const std::size_t length = run_end - at;
    if (length >= 13 && length <= 19 && (any_run || PassesLuhn(text.substr(at, length)))) {
      return true;
    }
    at = run_end == at ? at + 1 : run_end;
  }
  return false;
}

}  // namespace cardreader
