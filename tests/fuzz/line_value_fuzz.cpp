// LineValue on any bytes: never crashes, what it gives is a clean, trimmed tail of the line with
// every quote and comma gone, and it is what the rule's steps, taken one by one, give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/reply_decoding.h"
#include "exchange/utf8.h"
#include "fuzz_check.h"

using namespace cardreader;

namespace {

std::string Without(std::string_view text, char unwanted) {
  std::string out;
  for (char c : text) {
    if (c != unwanted) out += c;
  }
  return out;
}

// The rule step by step: drop the quotes, trim, drop the commas, trim, skip past the colon and
// the one character after it (or the first character without a colon), trim.
std::string StepByStep(std::string_view line) {
  const std::string unquoted = Without(line, '"');
  const std::string stripped = Without(TrimControls(unquoted), ',');
  const std::string_view rest = TrimControls(stripped);
  const std::size_t colon = rest.find(':');
  std::size_t at = colon == std::string_view::npos ? 0 : colon + 1;
  if (at >= rest.size()) return {};
  at += DecodeUtf8At(rest, at).length;
  return std::string(TrimControls(rest.substr(at)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string value = LineValue(line);

  fuzz::Check(value.find('"') == std::string::npos, "no double quote in a value");
  fuzz::Check(value.find(',') == std::string::npos, "no comma in a value");
  fuzz::Check(TrimControls(value) == value, "a value is trimmed");
  fuzz::Check(value.size() < size || size == 0, "a value is shorter than its line");
  if (fuzz::IsValidUtf8(line)) fuzz::Check(fuzz::IsValidUtf8(value), "no character is cut");
  std::string cleaned;
  for (char c : line) {
    if (c != '"' && c != ',') cleaned += c;
  }
  fuzz::Check(cleaned.find(value) != std::string::npos, "a value comes from its line");
  fuzz::Check(value == StepByStep(line), "the value is the rule's, step by step");
  return 0;
}
