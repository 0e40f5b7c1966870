/*
 * Reads the port's text as a number and, only when that gives 0, works out which reason to report.
 */
#include "port_text.h"

#include "exchange/quoting.h"
#include "exchange/reply_decoding.h"
#include "exchange/sale_request.h"

namespace cardreader::sale {

Expected<std::uint16_t> PortOfText(const std::string& text) {
  if (const std::uint16_t port = PortFromText(text); port != 0) return port;
  std::string why;
  if (TrimControls(text).empty()) {
    why = "it is empty";
  } else if (const std::int32_t code = PortCode(text); code != 0) {
    // For example 131072, twice 65536, leaves 0 in its low 16 bits.
    why = std::to_string(code) + " is a multiple of 65536, and the port is its low 16 bits";
  } else if (SpellsCodeOutOfRange(PortTextInAscii(text))) {
    // Its code is 0 too, so without this test the last message would wrongly explain it.
    why =
        "it is beyond -2147483648 to 2147483647 (32 bits in hexadecimal), where every number "
        "reads as 0";
  } else {
    why = "it is 0 or not a number (decimal, or hexadecimal after $, x or 0x)";
  }
  return Unexpected{"--port " + QuotedInput(text) + " reads as port 0: " + why};
}

}  // namespace cardreader::sale
