#include "sale_request.h"

#include "json_string.h"
#include "reply_decoding.h"
#include "utf8.h"

namespace cardreader {

namespace {

constexpr std::string_view kRequestHead = R"({"ServiceCode" :"1","Amount":")";
constexpr std::string_view kRequestTail = R"(","PayerId":"108","PcID":"1234","MerchantMsg":""} )";

// The ASCII digit for a Persian (U+06F0..) or Arabic-Indic (U+0660..) digit, or 0.
char AsciiDigitFor(char32_t code_point) {
  for (char32_t zero : {char32_t{0x06F0}, char32_t{0x0660}}) {
    if (code_point >= zero && code_point <= zero + 9)
      return static_cast<char>('0' + (code_point - zero));
  }
  return 0;
}

// The character the 7-bit request carries for `code_point`: itself when ASCII, the ASCII digit
// for a Persian or Arabic-Indic one, otherwise `?`.
char32_t RequestCharacter(char32_t code_point) {
  if (code_point < 0x80) return code_point;
  if (const char digit = AsciiDigitFor(code_point)) return static_cast<char32_t>(digit);
  return U'?';
}

// The ASCII character a port text's `code_point` reads as: the digit for a Persian or
// Arabic-Indic digit, a comma for the Persian thousands separator (U+066C, which a Persian
// keyboard types by default) and the Arabic comma (U+060C, which some layouts type), or 0.
char AsciiForPortCharacter(char32_t code_point) {
  if (code_point == 0x066C || code_point == 0x060C) return ',';
  return AsciiDigitFor(code_point);
}

}  // namespace

std::string PortTextInAscii(std::string_view text) {
  // Only those characters change: every other byte, invalid UTF-8 included, stays as typed, so
  // a text without them reads exactly as ParseCode reads it.
  std::string ascii;
  ascii.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Step step = DecodeUtf8At(text, offset);
    if (const char character = step.valid ? AsciiForPortCharacter(step.code_point) : 0) {
      ascii += character;
    } else {
      ascii.append(text.substr(offset, step.length));
    }
    offset += step.length;
  }
  return ascii;
}

std::int32_t PortCode(std::string_view text) { return ParseCode(PortTextInAscii(text)); }

std::uint16_t PortFromText(std::string_view text) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(PortCode(text)));
}

std::string SaleRequestLine(std::string_view amount) {
  std::string line(kRequestHead);
  for (std::size_t offset = 0; offset < amount.size();) {
    const Utf8Step step = DecodeUtf8At(amount, offset);
    AppendJsonCharacter(line, step.valid ? RequestCharacter(step.code_point) : U'?');
    offset += step.length;
  }
  line += kRequestTail;
  return line;
}

}  // namespace cardreader
