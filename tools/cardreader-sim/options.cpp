#include "options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "exchange/quoting.h"
#include "exchange/sale_request.h"
#include "inspection/reply_file.h"
#include "tools/usage_words.h"

namespace cardreader::sim {

namespace {

// An option's value as a decimal number: ASCII digits only, no sign or blank.
std::optional<std::uint64_t> Decimal(const QString& text) {
  if (text.isEmpty() || text.size() > 19) return std::nullopt;
  for (const QChar c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return text.toULongLong();
}

}  // namespace

Unexpected UsageError(const std::string& text) { return Unexpected{text + "; see --help"}; }

bool SameFile(const QString& a, const QString& b) {
#ifdef _WIN32
  const auto path = [](const QString& name) { return std::filesystem::path(name.toStdWString()); };
#else
  const auto path = [](const QString& name) {
    return std::filesystem::path(QFile::encodeName(name).toStdString());
  };
#endif
  std::error_code error;
  return std::filesystem::equivalent(path(a), path(b), error) && !error;
}

Expected<Configuration> ReadOptions(const QStringList& given) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QString(
          "Answers sale requests on 127.0.0.1 as a card-reader service would, one JSON member "
          "per line, then closes the connection; a client that shuts down its sending side "
          "after its request still gets the whole reply. A request that is not a sale gets "
          "device result %1, one whose amount is not ASCII digits above 0 gets %2, in place "
          "of the outcome (silence and a recording stay as they are). Once it listens, the "
          "first line on standard output is \"listening on 127.0.0.1:PORT\" with the port it "
          "took (also for --port 0); when it cannot listen it writes nothing there, says why "
          "on standard error and exits 1. Each request is checked against the request "
          "cardreader-sale sends; every difference goes to standard error as "
          "\"cardreader-sim: request N, line L: ...\" and to the journal.\n\n"
          "It ends after --requests, or on SIGINT, SIGTERM or any other signal that would end "
          "it from outside (but SIGPIPE; SIGHUP only without --rules; Ctrl+C, Ctrl+Break or "
          "the console's close on Windows): connections still open are journalled, and a summary "
          "(requests, each rule's count, the findings of the run) goes to standard error.\n\n"
          "Exit status: 0 at the end without findings; 4 with findings (in a request or a "
          "relayed reply, an "
          "unexpected request beyond --requests, fewer requests than it, a rule used more or "
          "less often than its \"times\", a connection that could not be relayed "
          "with --forward; with --admin, in any scope); 1 when it cannot listen (on --admin's "
          "port too); 3 when the journal, a recording, the --junit report or standard output "
          "cannot be written; 64 on bad usage (the message names the option, or "
          "the rule and "
          "the reason).")
          .arg(kBadRequest)
          .arg(kBadAmount));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(
      {"port", QString("Port to listen on (default %1); 0 takes a free one.").arg(kDefaultPort),
       "port", QString::number(kDefaultPort)});
  parser.addOption({"outcome",
                    QString::fromStdString("What the terminal answers: " + OutcomeHelp() + "."),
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
  parser.addOption(
      {"rules",
       "Answer by rules: a JSON file of rules, each matching on the request's "
       "members (exactly, by a regular expression, the amount also by a range or "
       "its last digits) or its number in the run, and answering with an outcome, "
       "a sequence of them (one for each PcID with per_till) or a recording, after "
       "a fixed or random delay, with reply fields it fixes; \"times\" says how "
       "often a rule must be used. The first rule that matches answers; the file's "
       "default, or else --outcome/--delay or --replay, answers the rest. When the file "
       "changes (or on SIGHUP) it is read again for the next requests; a change "
       "that cannot be used leaves the last good rules.",
       "file"});
  parser.addOption({"journal",
                    "Append one JSON line per connection to this file (- for standard output, "
                    "after the listening line), written before the connection is closed: when it "
                    "came, the bytes received (card numbers concealed), the members read, the "
                    "rule and answer, how it ended, and the findings. It may not be a file the "
                    "simulator reads.",
                    "file"});
  parser.addOption({"requests",
                    "Expect exactly this many requests (1 to 1000000): end once they have come "
                    "and every connection has ended; a request beyond them is answered and is a "
                    "finding.",
                    "n"});
  parser.addOption({"forward",
                    "Answer nothing itself: stand between tills and the real service on "
                    "127.0.0.1:PORT. Each connection is relayed both ways as its bytes come (in "
                    "the same pieces, after the same pauses, ending as each side ends it: a close, "
                    "a shut-down sending side or a reset); the request and the reply are checked "
                    "as cardreader-sale --check checks them, and both go to the journal. A "
                    "service that cannot be reached resets the till's connection.",
                    "port"});
  parser.addOption({"record-dir",
                    "With --forward, write one recording per connection into this folder (made "
                    "if missing), named by when it came and its number, card numbers concealed: "
                    "cardreader-sale --from and cardreader-sim --replay read it.",
                    "folder"});
  parser.addOption({"admin",
                    "Serve the admin interface that a CI drives between its test cases, HTTP with "
                    "JSON on 127.0.0.1:PORT (0 takes a free one), named on standard output as "
                    "\"admin on http://127.0.0.1:PORT\" after the listening line: POST /reset "
                    "starts a new scope, PUT and GET /rules, GET /requests, POST /requests/count "
                    "and /requests/wait, GET /near-misses, GET /verdict, POST /shutdown.",
                    "port"});
  parser.addOption({"junit",
                    "At the end, write a JUnit XML report to this file, whole or not at all: a "
                    "suite per scope, a case per rule expectation and per request checked, the "
                    "findings as failures. It may not be a file the simulator reads.",
                    "file"});
  QStringList arguments = given;
  std::replace(arguments.begin() + 1, arguments.end(),
               QString::fromUtf8(kWindowsHelp.data(), static_cast<qsizetype>(kWindowsHelp.size())),
               QStringLiteral("--help"));
  if (!parser.parse(arguments)) {
    // In the words cardreader-sale uses: Qt names an unknown option without its dashes, and
    // misses a value only after the last argument, which takes the next one whatever it is.
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
      const QString typed = (unknown.first().size() == 1 ? "-" : "--") + unknown.first();
      return UsageError(UnknownOption(typed.toStdString()));
    }
    if (parser.errorText().startsWith("Missing value")) {
      return UsageError(
          MissingValue(arguments.last().left(arguments.last().indexOf('=')).toStdString()));
    }
    QString error = parser.errorText();
    if (error.endsWith('.')) error.chop(1);
    return UsageError(error.toStdString());
  }
  // Printed here, never through Qt, which opens a message box on Windows when it finds no
  // console (output redirected, as in CI).
  // Qt's --help-all adds the options of Qt itself, which the simulator takes none of.
  if (parser.isSet("help") || parser.isSet("help-all")) {
    // Qt's usage line names the program by the path it was started by; the usage names the
    // program, as the manual page made from it does.
    QString help = parser.helpText();
    const QString started_as = "Usage: " + QCoreApplication::arguments().constFirst();
    if (help.startsWith(started_as)) {
      help.replace(0, started_as.size(), "Usage: " + QCoreApplication::applicationName());
    }
    Configuration printing;
    printing.print = help.toStdString();
    return printing;
  }
  if (parser.isSet("version")) {
    Configuration printing;
    printing.print = "cardreader-sim " CARDREADER_VERSION "\n";
    return printing;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return UsageError(UnexpectedArgument(parser.positionalArguments().first().toStdString()));
  }
  // An option given twice would keep its last value without a word, as Qt's parser does.
  for (const QString& name : parser.optionNames()) {
    if (parser.values(name).size() > 1) {
      return UsageError(GivenTwice("--" + name.toStdString()));
    }
  }

  // An empty file name reads or writes no file: say so in the tool's voice, before Qt's own
  // warning about it.
  for (const char* option : {"rules", "replay", "journal", "record-dir", "junit"}) {
    if (parser.isSet(option) && parser.value(option).isEmpty()) {
      return UsageError(std::string("--") + option + " needs a " +
                        (option == std::string_view("record-dir") ? "folder" : "file") + " name");
    }
  }
  const std::optional<std::uint64_t> port_given = Decimal(parser.value("port"));
  const auto port = static_cast<unsigned>(port_given.value_or(0));
  if (!port_given || *port_given > 65535) {
    return UsageError("--port " + QuotedInput(parser.value("port").toStdString()) +
                      " is not a port: a decimal number from 1 to 65535, or 0 for a free one");
  }
  const std::optional<std::uint64_t> delay = Decimal(parser.value("delay"));
  if (!delay || *delay > kLongestDelayMs) {
    return UsageError("--delay " + QuotedInput(parser.value("delay").toStdString()) +
                      " is not a number of milliseconds from 0 to " +
                      std::to_string(kLongestDelayMs));
  }
  std::optional<Outcome> outcome = ParseOutcome(parser.value("outcome").toStdString());
  if (!outcome) {
    return UsageError("--outcome " + QuotedInput(parser.value("outcome").toStdString()) +
                      " is not an outcome");
  }
  outcome->delay = std::chrono::milliseconds(*delay);
  std::uint64_t requests = 0;
  if (parser.isSet("requests")) {
    requests = Decimal(parser.value("requests")).value_or(0);
    if (requests < 1 || requests > 1000000) {
      return UsageError("--requests " + QuotedInput(parser.value("requests").toStdString()) +
                        " is not a number of requests from 1 to 1000000");
    }
  }

  std::optional<quint16> admin_port;
  if (parser.isSet("admin")) {
    const std::optional<std::uint64_t> admin = Decimal(parser.value("admin"));
    if (!admin || *admin > 65535) {
      return UsageError("--admin " + QuotedInput(parser.value("admin").toStdString()) +
                        " is not a port: a decimal number from 1 to 65535, or 0 for a free one");
    }
    if (*admin != 0 && *admin == port) {
      return UsageError("--admin " + std::to_string(*admin) +
                        " is the port the service listens on: the admin interface needs one of its "
                        "own");
    }
    admin_port = static_cast<quint16>(*admin);
  }

  std::optional<Forwarding> forwarding;
  quint16 forward_port = 0;
  if (parser.isSet("forward")) {
    const std::optional<std::uint64_t> service = Decimal(parser.value("forward"));
    if (!service || *service < 1 || *service > 65535) {
      return UsageError("--forward " + QuotedInput(parser.value("forward").toStdString()) +
                        " is not a port: a decimal number from 1 to 65535");
    }
    for (const char* option : {"outcome", "delay", "replay", "speed", "rules"}) {
      if (parser.isSet(option)) {
        return UsageError(std::string("--forward relays what the service answers: --") + option +
                          " does not apply");
      }
    }
    forward_port = static_cast<quint16>(*service);
    forwarding = Forwarding{forward_port, parser.value("record-dir")};
    if (QFileInfo folder(forwarding->record_dir);
        parser.isSet("record-dir") && folder.exists() && !folder.isDir()) {
      return UsageError("--record-dir " + QuotedInput(forwarding->record_dir.toStdString()) +
                        " is not a folder");
    }
    if (parser.isSet("record-dir") && parser.isSet("journal") &&
        QFileInfo(parser.value("journal")).absoluteFilePath() ==
            QFileInfo(forwarding->record_dir).absoluteFilePath()) {
      return UsageError("--journal and --record-dir name the same place, " +
                        QuotedInput(forwarding->record_dir.toStdString()));
    }
  } else if (parser.isSet("record-dir")) {
    return UsageError("--record-dir applies to --forward only");
  }

  // What answers when no rule does: the command line's outcome or recording.
  Answer command_line = OutcomeAnswer(*outcome);
  QString answering = parser.value("outcome");
  if (parser.isSet("replay")) {
    if (parser.isSet("outcome") || parser.isSet("delay")) {
      return UsageError(
          "--replay answers as the recording does: --outcome and --delay do not "
          "apply");
    }
    bool speed_ok = false;
    const double speed = parser.value("speed").toDouble(&speed_ok);
    if (!speed_ok || !IsReplaySpeed(speed)) {
      return UsageError("--speed " + QuotedInput(parser.value("speed").toStdString()) +
                        " is not a speed: a number from 0.001 to 1000");
    }
    const QString path = parser.value("replay");
    Expected<Replay> loaded = LoadReplay(path, speed, "--replay " + QuotedName(path.toStdString()));
    // The file's problem, not the arguments': no pointer to --help.
    if (!loaded) return Unexpected{loaded.error()};
    answering = "the recording " + path;
    command_line = Answer{std::make_shared<const Replay>(std::move(*loaded)),
                          "replay " + path.toStdString(),
                          std::chrono::milliseconds(0),
                          std::chrono::milliseconds(0),
                          {}};
  } else if (parser.isSet("speed")) {
    return UsageError("--speed applies to --replay only");
  }

  Configuration configuration;
  configuration.port = static_cast<quint16>(port);
  configuration.requests = requests;
  configuration.command_line_given =
      parser.isSet("outcome") || parser.isSet("delay") || parser.isSet("replay");
  if (parser.isSet("replay")) configuration.inputs.push_back(parser.value("replay"));
  if (parser.isSet("rules")) {
    const QString path = parser.value("rules");
    Expected<ReadBook> read = ReadRules(path, command_line, configuration.command_line_given);
    if (!read)
      return UsageError("--rules " + QuotedInput(path.toStdString()) + ": " + read.error());
    answering = "as the rules in " + path + " say";
    configuration.rules_path = path;
    configuration.inputs.push_back(path);
    configuration.inputs.insert(configuration.inputs.end(), read->recordings.begin(),
                                read->recordings.end());
    configuration.rules = std::move(read->rules);
  } else if (forwarding) {
    answering = "nothing itself: every connection is relayed to 127.0.0.1:" +
                QString::number(forwarding->port);
  } else {
    configuration.rules = AnswerEveryRequest(command_line);
  }
  if (parser.isSet("journal")) {
    const QString path = parser.value("journal");
    for (const QString& input : configuration.inputs) {
      if (path != "-" && SameFile(path, input)) {
        return UsageError("--journal " + QuotedInput(path.toStdString()) + " is " +
                          QuotedInput(input.toStdString()) +
                          ", which the simulator reads: the journal would write into it");
      }
    }
    configuration.journal_path = path;
  }
  if (parser.isSet("junit")) {
    const QString path = parser.value("junit");
    // "-" is standard output for --journal; a report there would be mixed with what else goes
    // to it, and a file named "-" would surprise whoever meant that.
    if (path == "-") {
      return UsageError(
          "--junit - : the report is written to a file, never to standard output; give "
          "its path (./- for a file named \"-\")");
    }
    for (const QString& input : configuration.inputs) {
      if (SameFile(path, input)) {
        return UsageError("--junit " + QuotedInput(path.toStdString()) + " is " +
                          QuotedInput(input.toStdString()) +
                          ", which the simulator reads: the report would replace it");
      }
    }
    if (configuration.journal_path && *configuration.journal_path != "-" &&
        (SameFile(path, *configuration.journal_path) ||
         QFileInfo(path).absoluteFilePath() ==
             QFileInfo(*configuration.journal_path).absoluteFilePath())) {
      return UsageError("--junit and --journal name the same file, " +
                        QuotedInput(path.toStdString()));
    }
    configuration.junit_path = path;
  }
  configuration.admin_port = admin_port;
  configuration.command_line = std::move(command_line);
  configuration.forwarding = std::move(forwarding);
  configuration.answering = answering.toStdString();
  return configuration;
}

}  // namespace cardreader::sim
