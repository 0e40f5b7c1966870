// cardreader-sim: a card-reader service simulator on 127.0.0.1, for trying the tool and for
// testing point-of-sale software against a service double.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "exchange/sale_request.h"
#include "exchange/utf8.h"
#include "inspection/reply_file.h"
#include "sim_service.h"
#include "tools/exit_codes.h"

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

void NoteStopSignal(int signal) { g_stop_signal = signal; }

// A message on standard error, its text (an argument, a rule's name, a path) fit for a terminal.
void Say(const std::string& text) {
  std::fprintf(stderr, "cardreader-sim: %s\n",
               cardreader::EscapedText(text, cardreader::Escape::kControls).c_str());
  std::fflush(stderr);
}

// An option's value as a decimal number: ASCII digits only, no sign or blank.
std::optional<std::uint64_t> Decimal(const QString& text) {
  if (text.isEmpty() || text.size() > 19) return std::nullopt;
  for (const QChar c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return text.toULongLong();
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace cardreader::sim;
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName("cardreader-sim");
  QCoreApplication::setApplicationVersion(CARDREADER_VERSION);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QString(
          "Answers sale requests on 127.0.0.1 as a card-reader service would, one JSON member per "
          "line, then closes the connection; a client that shuts down its sending side after "
          "its "
          "request still gets the whole reply. A request that is not a sale gets device "
          "result %1, one whose amount is not ASCII digits above 0 gets %2, in place of the "
          "outcome (silence and a recording stay as they are). Once it listens, the first "
          "line on standard output "
          "is \"listening on 127.0.0.1:PORT\" with the port it took (also for --port 0); "
          "when it "
          "cannot listen it writes nothing there, says why on standard error and exits 1. Each "
          "request is checked against the request cardreader-sale sends; every difference goes to "
          "standard error as \"cardreader-sim: request N, line L: ...\" and to the journal.\n\n"
          "Exit status: 1 when it cannot listen; 64 on bad usage (the message names the option, or "
          "the rule and the reason); with --requests N: 0 after N requests without findings, 4 "
          "when any had findings, 3 when it stopped otherwise (a signal, a journal it cannot "
          "write). Without --requests it serves until it is ended.")
          .arg(cardreader::sim::kBadRequest)
          .arg(cardreader::sim::kBadAmount));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(
      {"port",
       QString("Port to listen on (default %1); 0 takes a free one.").arg(cardreader::kDefaultPort),
       "port", QString::number(cardreader::kDefaultPort)});
  parser.addOption(
      {"outcome",
       QString("What the terminal answers: approved (reason 0, return 100); device:CODE, a "
               "device result 100-200 such as device:104 (bad amount) or device:124 (card "
               "not swiped); bank:CODE, a bank response 0-99 sent with reason 109 such as "
               "bank:51 (insufficient funds) or bank:55 (wrong PIN); silent (never answers). An "
               "approved "
               "sale written with a mistake, to see what the tool makes of it: no-blank (no "
               "blank after the colons), commas-in-value (the account number with commas), "
               "return-first (ReturnCode before ReasonCode), cut-last-line (the last line "
               "without its line end), late-close (the connection held open %1 s after the "
               "reply).")
           .arg(std::chrono::duration<double>(cardreader::sim::kLateCloseHold).count()),
       "outcome", "approved"});
  parser.addOption(
      {"delay",
       QString("Milliseconds to wait before answering, 0 to %1 (default 0).").arg(kLongestDelayMs),
       "ms", "0"});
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
  parser.addOption({"rules",
                    "Answer by rules: a JSON file of rules, each matching on the request's "
                    "amount (exactly, a range or its last digits), its PcID or its number in "
                    "the run, and answering with an outcome, a sequence of them or a recording, "
                    "after a fixed or random delay. The first rule that matches answers; the "
                    "file's default, or else --outcome/--delay or --replay, answers the rest.",
                    "file"});
  parser.addOption({"journal",
                    "Write one JSON line per connection to this file (- for standard output, "
                    "after the listening line): when it came, the bytes received (card numbers "
                    "concealed), the members read, the rule and answer, how it ended, and the "
                    "findings of the request check.",
                    "file"});
  parser.addOption({"requests",
                    "Stop after this many requests (1 to 1000000) once their connections have "
                    "ended, with exit status 0 (no findings) or 4 (findings).",
                    "n"});
  // Usage errors are the caller's to fix: exit 64 with the option and the reason, never Qt's 1.
  const auto usage_error = [](const QString& text) {
    Say(text.toStdString() + "; see --help");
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

  const std::optional<std::uint64_t> port_given = Decimal(parser.value("port"));
  const auto port = static_cast<unsigned>(port_given.value_or(0));
  if (!port_given || *port_given > 65535) {
    return usage_error("--port \"" + parser.value("port") +
                       "\" is not a port: a decimal number from 1 to 65535, or 0 for a free one");
  }
  const std::optional<std::uint64_t> delay = Decimal(parser.value("delay"));
  if (!delay || *delay > kLongestDelayMs) {
    return usage_error("--delay \"" + parser.value("delay") +
                       "\" is not a number of milliseconds from 0 to " +
                       QString::number(kLongestDelayMs));
  }
  std::optional<Outcome> outcome = ParseOutcome(parser.value("outcome").toStdString());
  if (!outcome) {
    return usage_error("--outcome \"" + parser.value("outcome") + "\" is not an outcome");
  }
  outcome->delay = std::chrono::milliseconds(*delay);
  std::uint64_t requests = 0;
  if (parser.isSet("requests")) {
    requests = Decimal(parser.value("requests")).value_or(0);
    if (requests < 1 || requests > 1000000) {
      return usage_error("--requests \"" + parser.value("requests") +
                         "\" is not a number of requests from 1 to 1000000");
    }
  }

  // What answers when no rule does: the command line's outcome or recording.
  Answer command_line = OutcomeAnswer(*outcome);
  QString answering = parser.value("outcome");
  if (parser.isSet("replay")) {
    if (parser.isSet("outcome") || parser.isSet("delay")) {
      return usage_error(
          "--replay answers as the recording does: --outcome and --delay do not "
          "apply");
    }
    bool speed_ok = false;
    const double speed = parser.value("speed").toDouble(&speed_ok);
    if (!speed_ok || !IsReplaySpeed(speed)) {
      return usage_error("--speed \"" + parser.value("speed") +
                         "\" is not a speed: a number from 0.001 to 1000");
    }
    const QString path = parser.value("replay");
    auto loaded = LoadReplay(path, speed);
    if (const auto* problem = std::get_if<cardreader::RecordingError>(&loaded)) {
      // The file's problem, not the arguments': no pointer to --help.
      const std::string named = "--replay " + cardreader::QuotedName(path.toStdString());
      Say(ProblemText(named, *problem));
      return cardreader::kExitUsage;
    }
    answering = "the recording " + path;
    command_line = Answer{std::make_shared<const Replay>(std::move(std::get<Replay>(loaded))),
                          "replay " + path.toStdString(), std::chrono::milliseconds(0),
                          std::chrono::milliseconds(0)};
  } else if (parser.isSet("speed")) {
    return usage_error("--speed applies to --replay only");
  }

  std::unique_ptr<SimulatedService> service;
  if (parser.isSet("rules")) {
    const QString path = parser.value("rules");
    const bool given = parser.isSet("outcome") || parser.isSet("delay") || parser.isSet("replay");
    auto read = ReadRules(path, command_line, given);
    if (const auto* problem = std::get_if<RulesError>(&read)) {
      return usage_error("--rules \"" + path + "\"" +
                         (problem->rule.isEmpty() ? "" : " " + problem->rule) + ": " +
                         problem->why);
    }
    answering = "as the rules in " + path + " say";
    service = std::make_unique<SimulatedService>(std::move(std::get<RuleBook>(read)));
  } else {
    service = std::make_unique<SimulatedService>(AnswerEveryRequest(std::move(command_line)));
  }

  Journal journal;
  bool journal_failed = false;
  bool stopping = false;
  // Ends the connections still open (into the journal) and then the run; a journal that failed
  // meanwhile decides the status.
  const auto stop = [&service, &journal_failed, &stopping](int status) {
    if (stopping) return;
    stopping = true;
    service->EndAll();
    QCoreApplication::exit(journal_failed ? cardreader::kExitFailed : status);
  };
  if (parser.isSet("journal")) {
    if (!journal.Open(parser.value("journal"))) {
      return usage_error("cannot create --journal \"" + parser.value("journal") +
                         "\": " + journal.ErrorString());
    }
    service->SetJournal(&journal, [&journal, &journal_failed, &stop] {
      if (!journal_failed) {
        Say("cannot write the journal: " + journal.ErrorString().toStdString());
      }
      journal_failed = true;
      stop(cardreader::kExitFailed);
    });
  }
  if (requests > 0) {
    service->StopAfter(requests, [&stop](bool findings) {
      stop(findings ? cardreader::kExitFindings : EXIT_SUCCESS);
    });
    // Ended early (a CI job's time limit, Ctrl+C): the journal gets the connections still open,
    // and the status says the run did not finish.
    std::signal(SIGINT, NoteStopSignal);
    std::signal(SIGTERM, NoteStopSignal);
    auto* watch = new QTimer(&application);
    QObject::connect(watch, &QTimer::timeout, &application, [&service, &stop, requests] {
      if (g_stop_signal == 0) return;
      std::fprintf(stderr, "cardreader-sim: stopped by a signal after %llu of %llu requests\n",
                   static_cast<unsigned long long>(service->RequestsEnded()),
                   static_cast<unsigned long long>(requests));
      stop(cardreader::kExitFailed);
    });
    watch->start(100);
  }

  if (!service->Listen(static_cast<quint16>(port))) {
    Say("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
        service->ErrorString().toStdString());
    return cardreader::kExitCannotListen;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(service->Port()));
  std::fflush(stdout);
  Say("answering " + answering.toStdString());
  return QCoreApplication::exec();
}
