#pragma once

#include <string>

#include "exchange/card_number.h"
#include "exchange/line_connection.h"
#include "exchange/utf8.h"

namespace cardreader::sale {

/// Writes `text` to standard error at once.
void Trace(const std::string& text);

/// Passes every call through and, when asked to, traces what goes over the wire on standard
/// error, so that standard output stays the fields or one JSON document.
class TracingConnection final : public LineConnection {
 public:
  /// `replayed` names where a replayed reply comes from, empty for a live service.
  TracingConnection(LineConnection& inner, bool trace, std::string replayed)
      : inner_(inner), trace_(trace), replayed_(std::move(replayed)) {}

  bool Connect(std::string_view host, std::uint16_t port) override {
    if (trace_ && !replayed_.empty()) {
      Trace("no connection: the reply plays from " + replayed_ + "\n");
    } else if (trace_) {
      Trace("connect " + std::string(host) + ":" + std::to_string(port) + "\n");
    }
    return inner_.Connect(host, port);
  }
  bool WriteLine(std::string_view text) override {
    if (trace_) Trace("> " + Shown(text) + "\\r\\n\n");
    return inner_.WriteLine(text);
  }
  void SetReadTimeout(std::chrono::milliseconds timeout) override {
    inner_.SetReadTimeout(timeout);
  }
  ReadResult ReadLine() override {
    ReadResult result = inner_.ReadLine();
    if (!trace_) return result;
    switch (result.status) {
      case ReadStatus::kLine:
        Trace("< " + Shown(result.bytes) + (result.crlf ? "  (CR LF)\n" : "  (LF)\n"));
        break;
      case ReadStatus::kTimedOut:
        Trace("< (no line within the read timeout)\n");
        break;
      case ReadStatus::kClosed:
      case ReadStatus::kBroken:
        if (!result.bytes.empty()) {
          Trace("< " + Shown(result.bytes) + "  (no line end: dropped)\n");
        }
        Trace(result.status == ReadStatus::kBroken ? "(the connection broke)\n"
              : result.reset                       ? "(the service reset the connection)\n"
                                                   : "(the service closed the connection)\n");
        break;
      case ReadStatus::kTooLong:
        Trace("(a reply line was too long)\n");
        break;
    }
    return result;
  }

 private:
  static std::string Shown(std::string_view bytes) {
    return EscapedText(MaskCardNumbers(bytes), Escape::kAllButAscii);
  }

  LineConnection& inner_;
  bool trace_;
  std::string replayed_;
};

}  // namespace cardreader::sale
