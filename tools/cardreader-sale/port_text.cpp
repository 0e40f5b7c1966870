#include "port_text.h"

#include <algorithm>
#include <cstdint>

#include "exchange/hex.h"
#include "exchange/quoting.h"
#include "exchange/reply_decoding.h"
#include "exchange/sale_request.h"
#include "exchange/utf8.h"

namespace cardreader::sale {

namespace {

// Whether `ascii` is written as a number, decimal or hexadecimal, with what ReadCode drops or
// skips around it: the port rule reads such a text as 0 only when it is out of its range.
bool WrittenAsNumber(std::string_view ascii) {
  const std::string cleaned = CleanNumber(TrimControls(ascii));
  std::string_view rest = cleaned;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  bool hex = false;
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      hex = true;
      break;
    }
  }
  return !rest.empty() && std::ranges::all_of(rest, [hex](char c) {
    return hex ? HexDigitValue(c) >= 0 : c >= '0' && c <= '9';
  });
}

}  // namespace

std::optional<std::string> PortTextProblem(const std::string& text) {
  if (PortFromText(text) != 0) return std::nullopt;
  std::string why;
  if (TrimControls(text).empty()) {
    why = "it is empty";
  } else if (const std::int32_t code = PortCode(text); code != 0) {
    why = std::to_string(code) + " is a multiple of 65536, and the port is its low 16 bits";
  } else if (const std::string ascii = PortTextInAscii(text);
             !ReadCode(ascii) && WrittenAsNumber(ascii)) {
    why =
        "it is beyond -2147483648 to 2147483647 (32 bits in hexadecimal), where every number "
        "reads as 0";
  } else {
    why = "it is 0 or not a number (decimal, or hexadecimal after $, x or 0x)";
  }
  return "--port " + QuotedInput(text) + " reads as port 0: " + why;
}

}  // namespace cardreader::sale
