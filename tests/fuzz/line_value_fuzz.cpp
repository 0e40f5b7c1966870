// LineValue on any bytes: never crashes, and what it gives is a clean, trimmed tail of the
// line with every quote and comma gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/reply_decoding.h"
#include "fuzz_check.h"

using namespace cardreader;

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
  return 0;
}
