// cardreader-sale: one sale exchange from the command line, exactly as the send button runs it,
// for scripts and integrators' CI.
//
// Exit status: 0 when the status line would be green, 1 red, 2 black, 3 when the exchange
// failed or its reply carried no return code (with a one-line reason on standard error),
// 64 for bad usage.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "exchange/card_number.h"
#include "exchange/memory_panel.h"
#include "exchange/qt/tcp_line_connection.h"
#include "exchange/sale_exchange.h"
#include "results/result_messages.h"
#include "tools/exit_codes.h"

namespace {

using namespace cardreader;

constexpr int kFailed = 3;

/// Bytes as printable ASCII: backslash escapes for everything else.
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

/// Passes every call through and, when asked to, prints what goes over the wire.
class TracingConnection final : public LineConnection {
 public:
  TracingConnection(LineConnection& inner, bool trace) : inner_(inner), trace_(trace) {}

  bool Connect(std::string_view host, std::uint16_t port) override {
    if (trace_) std::printf("connect %.*s:%u\n", static_cast<int>(host.size()), host.data(), port);
    return inner_.Connect(host, port);
  }
  bool WriteLine(std::string_view text) override {
    if (trace_) std::printf("> %s\\r\\n\n", Escaped(text).c_str());
    return inner_.WriteLine(text);
  }
  void SetReadTimeout(std::chrono::milliseconds timeout) override {
    inner_.SetReadTimeout(timeout);
  }
  ReadResult ReadLine() override {
    ReadResult result = inner_.ReadLine();
    if (trace_ && result.status == ReadStatus::kLine) {
      std::printf("< %s\n", Escaped(MaskCardNumbers(result.bytes)).c_str());
    } else if (trace_ && result.status == ReadStatus::kTimedOut) {
      std::printf("< (no line within the read timeout)\n");
    }
    return result;
  }

 private:
  LineConnection& inner_;
  bool trace_;
};

const char* ColourName(Colour colour) {
  if (colour == kGreen) return "green";
  if (colour == kRed) return "red";
  return "black";
}

int ExitStatusFor(Colour colour) {
  if (colour == kGreen) return 0;
  if (colour == kRed) return 1;
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName("cardreader-sale");
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Runs one sale against the card-reader service on 127.0.0.1, as the tool's send button "
      "does, and prints the twelve reply fields and the status message.\n"
      "Exit status: 0 green, 1 red, 2 black, 3 the exchange failed, 64 bad usage.");
  parser.addHelpOption();
  parser.addOption({"port", "The service's port, read as the port field reads it.", "port"});
  parser.addOption({"amount", "The amount, sent as typed (default 1000).", "amount", "1000"});
  parser.addOption({"json", "Print one JSON object instead of Key: value lines."});
  parser.addOption({"raw",
                    "Also print the request, every reply line as received (non-printable "
                    "bytes escaped, card numbers masked) and the round-trip time."});
  if (!parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "cardreader-sale: %s\n", qPrintable(parser.errorText()));
    return kExitUsage;
  }
  if (parser.isSet("help")) parser.showHelp(0);
  if (!parser.isSet("port") || !parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "cardreader-sale: --port is required; see --help\n");
    return kExitUsage;
  }

  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, parser.value("port").toStdString());
  panel.SetText(Field::txtAmount, parser.value("amount").toStdString());
  const bool raw = parser.isSet("raw");
  TcpLineConnection socket;
  TracingConnection connection(socket, raw);
  QElapsedTimer clock;
  clock.start();
  const ExchangeEnd end = RunSaleExchange(panel, connection);
  const double milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  if (raw) std::printf("round trip %.3f ms\n", milliseconds);

  const std::optional<Colour> colour = panel.StatusColour();
  if (parser.isSet("json")) {
    QJsonObject object;
    for (const ReplyKey& key : kReplyKeys) {
      object.insert(QString::fromUtf8(key.key.data(), static_cast<qsizetype>(key.key.size())),
                    QString::fromStdString(panel.Text(key.field)));
    }
    object.insert("StatusMessage", QString::fromStdString(panel.StatusText()));
    object.insert("StatusColour", colour ? ColourName(*colour) : "none");
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
  } else {
    for (const ReplyKey& key : kReplyKeys) {
      std::printf("%.*s: %s\n", static_cast<int>(key.key.size()), key.key.data(),
                  panel.Text(key.field).c_str());
    }
    std::printf("Status: %s (%s)\n", panel.StatusText().c_str(),
                colour ? ColourName(*colour) : "none");
  }

  if (end != ExchangeEnd::kServiceClosed) {
    std::fprintf(stderr, "cardreader-sale: %.*s\n", static_cast<int>(Describe(end).size()),
                 Describe(end).data());
    return kFailed;
  }
  if (!colour) {
    std::fprintf(stderr, "cardreader-sale: the reply carried no return code\n");
    return kFailed;
  }
  return ExitStatusFor(*colour);
}
