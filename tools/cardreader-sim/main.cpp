// cardreader-sim: a card-reader service simulator on 127.0.0.1, for trying the tool.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "inspection/reply_file.h"
#include "sim_service.h"
#include "tools/exit_codes.h"

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName("cardreader-sim");
  QCoreApplication::setApplicationVersion(CARDREADER_VERSION);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Answers sale requests on 127.0.0.1 as a card-reader service would, one JSON member per "
      "line, then closes the connection.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption({"port", "Port to listen on (default 1024).", "port", "1024"});
  parser.addOption(
      {"outcome",
       "What the terminal answers: approved (reason 0, return 100); device:CODE, a "
       "device result 100-200 such as device:104 (bad amount) or device:124 (card "
       "not swiped); bank:CODE, a bank response 0-99 sent with reason 109 such as "
       "bank:51 (insufficient funds) or bank:55 (wrong PIN); silent (never answers). An approved "
       "sale written with a mistake, to see what the tool makes of it: no-blank (no "
       "blank after the colons), commas-in-value (the account number with commas), "
       "return-first (ReturnCode before ReasonCode), cut-last-line (the last line "
       "without its line end), late-close (the connection held open 6 s after the "
       "reply).",
       "outcome", "approved"});
  parser.addOption({"delay", "Milliseconds to wait before answering (default 0).", "ms", "0"});
  parser.addOption({"replay",
                    "Instead of an outcome, answer each request by playing back a recording "
                    "made with cardreader-sale --record: the same bytes in the same pieces, "
                    "after the same pauses, ending the same way (close, reset, or the "
                    "connection held open). Read as cardreader-sale --from reads it: an empty "
                    "file, plain reply bytes or a damaged recording is bad usage.",
                    "file"});
  parser.addOption({"speed",
                    "With --replay, play the pauses this many times faster (default 1; 0.5 "
                    "plays them twice as long), from 0.001 to 1000.",
                    "factor", "1"});
  // Usage errors are the caller's to fix: exit 64 with the option and the reason, never Qt's 1.
  const auto usage_error = [](const QString& text) {
    std::fprintf(stderr, "cardreader-sim: %s; see --help\n", qPrintable(text));
    return cardreader::kExitUsage;
  };
  if (!parser.parse(QCoreApplication::arguments())) {
    QString error = parser.errorText();
    if (error.endsWith('.')) error.chop(1);
    return usage_error(error);
  }
  if (parser.isSet("help")) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();
  if (!parser.positionalArguments().isEmpty()) {
    return usage_error("unexpected argument \"" + parser.positionalArguments().first() + "\"");
  }

  bool port_ok = false;
  const uint port = parser.value("port").toUInt(&port_ok);
  if (!port_ok || port == 0 || port > 65535) {
    return usage_error("--port \"" + parser.value("port") +
                       "\" is not a port: a decimal number from 1 to 65535");
  }
  bool delay_ok = false;
  const int delay = parser.value("delay").toInt(&delay_ok);
  if (!delay_ok || delay < 0) {
    return usage_error("--delay \"" + parser.value("delay") +
                       "\" is not a number of milliseconds (0 or more)");
  }
  std::optional<cardreader::sim::Outcome> outcome =
      cardreader::sim::ParseOutcome(parser.value("outcome"));
  if (!outcome) {
    return usage_error("--outcome \"" + parser.value("outcome") + "\" is not an outcome");
  }
  outcome->delay = std::chrono::milliseconds(delay);

  std::unique_ptr<cardreader::sim::SimulatedService> service;
  QString answering = parser.value("outcome");
  if (parser.isSet("replay")) {
    if (parser.isSet("outcome") || parser.isSet("delay")) {
      return usage_error(
          "--replay answers as the recording does: --outcome and --delay do not "
          "apply");
    }
    bool speed_ok = false;
    const double speed = parser.value("speed").toDouble(&speed_ok);
    if (!speed_ok || !(speed >= 0.001 && speed <= 1000)) {
      return usage_error("--speed \"" + parser.value("speed") +
                         "\" is not a speed: a number from 0.001 to 1000");
    }
    const QString path = parser.value("replay");
    QFile file(path);
    const std::string named = "--replay \"" + path.toStdString() + "\"";
    auto read = file.open(QIODevice::ReadOnly)
                    ? cardreader::ReadRecording(
                          [&file](char* buffer, std::size_t size, std::string& error) {
                            const qint64 got = file.read(buffer, static_cast<qint64>(size));
                            if (got < 0) error = file.errorString().toStdString();
                            return static_cast<std::size_t>(std::max<qint64>(got, 0));
                          })
                    : cardreader::RecordingError{0, file.errorString().toStdString()};
    if (const auto* problem = std::get_if<cardreader::RecordingError>(&read)) {
      // The file's problem, not the arguments': no pointer to --help.
      std::fprintf(stderr, "cardreader-sim: %s\n", ProblemText(named, *problem).c_str());
      return cardreader::kExitUsage;
    }
    answering = "the recording " + path;
    service = std::make_unique<cardreader::sim::SimulatedService>(
        cardreader::sim::Replay{std::move(std::get<cardreader::Recording>(read)), speed});
  } else if (parser.isSet("speed")) {
    return usage_error("--speed applies to --replay only");
  } else {
    service = std::make_unique<cardreader::sim::SimulatedService>(*outcome);
  }
  if (!service->Listen(static_cast<quint16>(port))) {
    std::fprintf(stderr, "cardreader-sim: cannot listen on 127.0.0.1:%u: %s\n", port,
                 qPrintable(service->ErrorString()));
    return cardreader::kExitCannotListen;
  }
  std::printf("cardreader-sim: listening on 127.0.0.1:%u, answering %s\n", port,
              qPrintable(answering));
  std::fflush(stdout);
  return QCoreApplication::exec();
}
