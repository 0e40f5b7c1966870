#include "port_text.h"

#include <cstdint>

#include "exchange/quoting.h"
#include "exchange/reply_decoding.h"
#include "exchange/sale_request.h"
#include "exchange/utf8.h"

namespace cardreader::sale {

std::optional<std::string> PortTextProblem(const std::string& text) {
  if (PortFromText(text) != 0) return std::nullopt;
  std::string why;
  if (TrimControls(text).empty()) {
    why = "it is empty";
  } else if (const std::int32_t code = PortCode(text); code != 0) {
    why = std::to_string(code) + " is a multiple of 65536, and the port is its low 16 bits";
  } else {
    why = "it is 0 or not a number (decimal, or hexadecimal after $ or 0x)";
  }
  return "--port " + QuotedInput(text) + " reads as port 0: " + why;
}

}  // namespace cardreader::sale
