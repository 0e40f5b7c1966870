/*
 * Turns each wire event into trace text on standard error. Sent and Read pass the bytes through
 * Shown, which masks and escapes them, and add the line end or the reason the reading stopped.
 */
#include "wire_trace.h"

#include "console.h"
#include "exchange/card_number.h"
#include "exchange/utf8.h"

namespace cardreader::sale {

namespace {

// Masks before escaping, so that the search for card numbers sees the bytes as they came, without
// characters that escaping adds.
std::string Shown(std::string_view bytes, TextEnd end = TextEnd::kWhole) {
  return EscapedText(MaskCardNumbers(bytes, end), Escape::kAllButAscii);
}

}  // namespace

void Trace(const std::string& text) { Write(stderr, text); }

void WireTrace::Sent(std::string_view line, Time) { Trace("> " + Shown(line) + "\\r\\n\n"); }

void WireTrace::Read(const ReadResult& result, std::chrono::milliseconds) {
  switch (result.status) {
    case ReadStatus::kLine:
      Trace("< " + Shown(result.bytes) + (result.crlf ? "  (CR LF)\n" : "  (LF)\n"));
      break;
    case ReadStatus::kTimedOut:
      Trace("< (no line within the read timeout)\n");
      break;
    case ReadStatus::kClosed:
    case ReadStatus::kBroken:
      // Leftover bytes come before the reason for the end; EndOf tells the masking how this
      // unfinished text ended, in place of the default kWhole.
      if (!result.bytes.empty())
        Trace("< " + Shown(result.bytes, EndOf(result)) + "  (no line end: dropped)\n");
      Trace(result.status == ReadStatus::kBroken ? "(the connection broke)\n"
            : result.reset                       ? "(the service reset the connection)\n"
                                                 : "(the service closed the connection)\n");
      break;
    case ReadStatus::kTooLong:
      Trace("(a reply line was too long)\n");
      break;
  }
}

}  // namespace cardreader::sale
