// cardreader-sim: a card-reader service simulator on 127.0.0.1, for trying the tool and for
// testing point-of-sale software against a service double.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTemporaryFile>
#include <QTimer>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "exchange/card_number.h"
#include "exchange/guarded_text.h"
#include "exchange/qt/guarded_messages.h"
#include "exchange/quoting.h"
#include "exchange/sale_request.h"
#include "exchange/utf8.h"
#include "inspection/reply_file.h"
#include "say.h"
#include "sim_service.h"
#include "tools/console_window.h"
#include "tools/exit_codes.h"
#include "tools/process/process_guard.h"
#include "tools/standard_stream.h"
#include "tools/usage_words.h"

namespace {

std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_finished{false};

std::atomic<bool> g_reload{false};

void NoteStopSignal(int signal) { g_stop_signal = signal; }
#ifdef SIGHUP
void NoteReloadSignal(int) { g_reload = true; }
#endif

#ifdef _WIN32
// Ctrl+C, Ctrl+Break and the console's close end the run as a signal does. After a close (and at
// log-off or shut-down) the system ends the process once this returns: it waits for the summary.
BOOL WINAPI NoteConsoleEvent(DWORD event) {
  g_stop_signal = static_cast<int>(event) + 1;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    for (int waited = 0; waited < 400 && !g_finished; ++waited) Sleep(10);
  }
  return TRUE;
}
#endif

// An argument or a path as every quoted input is: in quotes, card numbers masked.
QString Quoted(const QString& text) {
  return QString::fromStdString(cardreader::QuotedInput(text.toStdString()));
}

// An option's value as a decimal number: ASCII digits only, no sign or blank.
std::optional<std::uint64_t> Decimal(const QString& text) {
  if (text.isEmpty() || text.size() > 19) return std::nullopt;
  for (const QChar c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return text.toULongLong();
}

// Whether two paths name one file (through links too); false when either does not exist.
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

// Why no file can be kept in `folder` (made if missing): it is not a folder, it cannot be made,
// or no file can be made in it; nothing when files can.
std::optional<QString> FolderProblem(const QString& folder) {
  if (!QDir().mkpath(folder)) return "cannot be made";
  QTemporaryFile probe(QDir(folder).filePath("cardreader-sim-XXXXXX.tmp"));
  if (!probe.open()) return "takes no file: " + probe.errorString();
  return std::nullopt;
}

int Simulate(int argc, char* argv[]) {
  using namespace cardreader::sim;
  cardreader::KeepCoreDumpsOff();
#ifdef _WIN32
  // LF stays LF on standard output (the listening line, --journal -), as in a journal file.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // Standard output carries the journal with --journal -: concealed, so that it stays JSON.
  cardreader::StandardOutput().SetKind(cardreader::TextKind::kJson);
  qInstallMessageHandler(cardreader::GuardedQtMessage);
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName("cardreader-sim");
  QCoreApplication::setApplicationVersion(CARDREADER_VERSION);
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
          "with --forward); 1 when it cannot listen; 3 when the journal, a recording or "
          "standard output cannot be written; 64 on bad usage (the message names the option, or "
          "the rule and "
          "the reason).")
          .arg(cardreader::sim::kBadRequest)
          .arg(cardreader::sim::kBadAmount));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(
      {"port",
       QString("Port to listen on (default %1); 0 takes a free one.").arg(cardreader::kDefaultPort),
       "port", QString::number(cardreader::kDefaultPort)});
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
  // Usage errors are the caller's to fix: exit 64 with the option and the reason, never Qt's 1.
  const auto usage_error = [](const QString& text) {
    Say(text.toStdString() + "; see --help");
    return cardreader::kExitUsage;
  };
  QStringList arguments = QCoreApplication::arguments();
  std::replace(arguments.begin() + 1, arguments.end(),
               QString::fromUtf8(cardreader::kWindowsHelp.data(),
                                 static_cast<qsizetype>(cardreader::kWindowsHelp.size())),
               QStringLiteral("--help"));
  if (!parser.parse(arguments)) {
    // In the words cardreader-sale uses: Qt names an unknown option without its dashes, and
    // misses a value only after the last argument, which takes the next one whatever it is.
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
      const QString typed = (unknown.first().size() == 1 ? "-" : "--") + unknown.first();
      return usage_error(QString::fromStdString(cardreader::UnknownOption(typed.toStdString())));
    }
    if (parser.errorText().startsWith("Missing value")) {
      return usage_error(QString::fromStdString(cardreader::MissingValue(
          arguments.last().left(arguments.last().indexOf('=')).toStdString())));
    }
    QString error = parser.errorText();
    if (error.endsWith('.')) error.chop(1);
    return usage_error(error);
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
    return Print(help.toStdString()) ? EXIT_SUCCESS : cardreader::kExitFailed;
  }
  if (parser.isSet("version")) {
    return Print("cardreader-sim " CARDREADER_VERSION "\n") ? EXIT_SUCCESS
                                                            : cardreader::kExitFailed;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return usage_error(QString::fromStdString(
        cardreader::UnexpectedArgument(parser.positionalArguments().first().toStdString())));
  }
  // An option given twice would keep its last value without a word, as Qt's parser does.
  for (const QString& name : parser.optionNames()) {
    if (parser.values(name).size() > 1) {
      return usage_error(QString::fromStdString(cardreader::GivenTwice("--" + name.toStdString())));
    }
  }

  // An empty file name reads or writes no file: say so in the tool's voice, before Qt's own
  // warning about it.
  for (const char* option : {"rules", "replay", "journal", "record-dir"}) {
    if (parser.isSet(option) && parser.value(option).isEmpty()) {
      return usage_error(QString("--") + option + " needs a " +
                         (option == std::string_view("record-dir") ? "folder" : "file") + " name");
    }
  }
  const std::optional<std::uint64_t> port_given = Decimal(parser.value("port"));
  const auto port = static_cast<unsigned>(port_given.value_or(0));
  if (!port_given || *port_given > 65535) {
    return usage_error("--port " + Quoted(parser.value("port")) +
                       " is not a port: a decimal number from 1 to 65535, or 0 for a free one");
  }
  const std::optional<std::uint64_t> delay = Decimal(parser.value("delay"));
  if (!delay || *delay > kLongestDelayMs) {
    return usage_error("--delay " + Quoted(parser.value("delay")) +
                       " is not a number of milliseconds from 0 to " +
                       QString::number(kLongestDelayMs));
  }
  std::optional<Outcome> outcome = ParseOutcome(parser.value("outcome").toStdString());
  if (!outcome) {
    return usage_error("--outcome " + Quoted(parser.value("outcome")) + " is not an outcome");
  }
  outcome->delay = std::chrono::milliseconds(*delay);
  std::uint64_t requests = 0;
  if (parser.isSet("requests")) {
    requests = Decimal(parser.value("requests")).value_or(0);
    if (requests < 1 || requests > 1000000) {
      return usage_error("--requests " + Quoted(parser.value("requests")) +
                         " is not a number of requests from 1 to 1000000");
    }
  }

  std::optional<Forwarding> forwarding;
  quint16 forward_port = 0;
  if (parser.isSet("forward")) {
    const std::optional<std::uint64_t> service = Decimal(parser.value("forward"));
    if (!service || *service < 1 || *service > 65535) {
      return usage_error("--forward " + Quoted(parser.value("forward")) +
                         " is not a port: a decimal number from 1 to 65535");
    }
    for (const char* option : {"outcome", "delay", "replay", "speed", "rules"}) {
      if (parser.isSet(option)) {
        return usage_error(QString("--forward relays what the service answers: --") + option +
                           " does not apply");
      }
    }
    forward_port = static_cast<quint16>(*service);
    forwarding = Forwarding{forward_port, parser.value("record-dir")};
    if (QFileInfo folder(forwarding->record_dir);
        parser.isSet("record-dir") && folder.exists() && !folder.isDir()) {
      return usage_error("--record-dir " + Quoted(forwarding->record_dir) + " is not a folder");
    }
    if (parser.isSet("record-dir") && parser.isSet("journal") &&
        QFileInfo(parser.value("journal")).absoluteFilePath() ==
            QFileInfo(forwarding->record_dir).absoluteFilePath()) {
      return usage_error("--journal and --record-dir name the same place, " +
                         Quoted(forwarding->record_dir));
    }
  } else if (parser.isSet("record-dir")) {
    return usage_error("--record-dir applies to --forward only");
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
      return usage_error("--speed " + Quoted(parser.value("speed")) +
                         " is not a speed: a number from 0.001 to 1000");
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
                          "replay " + path.toStdString(),
                          std::chrono::milliseconds(0),
                          std::chrono::milliseconds(0),
                          {}};
  } else if (parser.isSet("speed")) {
    return usage_error("--speed applies to --replay only");
  }

  std::vector<QString> inputs;  // what the simulator reads, which the journal may not name
  if (parser.isSet("replay")) inputs.push_back(parser.value("replay"));
  std::unique_ptr<SimulatedService> service;
  const QString rules_path = parser.value("rules");
  const bool command_line_given =
      parser.isSet("outcome") || parser.isSet("delay") || parser.isSet("replay");
  if (parser.isSet("rules")) {
    const QString path = rules_path;
    const bool given = parser.isSet("outcome") || parser.isSet("delay") || parser.isSet("replay");
    auto read = ReadRules(path, command_line, given);
    if (const auto* problem = std::get_if<RulesError>(&read)) {
      return usage_error("--rules " + Quoted(path) +
                         (problem->rule.isEmpty() ? "" : " " + problem->rule) + ": " +
                         problem->why);
    }
    answering = "as the rules in " + path + " say";
    ReadBook& book = std::get<ReadBook>(read);
    inputs.push_back(path);
    inputs.insert(inputs.end(), book.recordings.begin(), book.recordings.end());
    service = std::make_unique<SimulatedService>(std::move(book.rules));
  } else if (forwarding) {
    answering = "nothing itself: every connection is relayed to 127.0.0.1:" +
                QString::number(forwarding->port);
    service = std::make_unique<SimulatedService>(*forwarding);
  } else {
    service = std::make_unique<SimulatedService>(AnswerEveryRequest(std::move(command_line)));
  }

  Journal journal;
  bool keep_failed = false;
  bool stopping = false;
  // The end of the run: the connections still open go into the journal, the summary to standard
  // error; the status is the verdict, or 3 when the journal or a recording could not be written.
  const auto finish = [&service, &keep_failed, &stopping] {
    if (stopping) return;
    stopping = true;
    service->EndAll();
    SayTheRestAtOnce();  // the summary is said whole, after what came before it
    for (const std::string& line : service->Summary()) Say(line);
    if (keep_failed) {
      QCoreApplication::exit(cardreader::kExitFailed);
    } else {
      QCoreApplication::exit(service->AnyFindings() ? cardreader::kExitFindings : EXIT_SUCCESS);
    }
  };
  service->OnKeepFailed([&keep_failed, &finish](const std::string& what) {
    if (!keep_failed) Say(what);
    keep_failed = true;
    finish();
  });
  if (parser.isSet("journal")) {
    const QString path = parser.value("journal");
    for (const QString& input : inputs) {
      if (path != "-" && SameFile(path, input)) {
        return usage_error("--journal " + Quoted(path) + " is " + Quoted(input) +
                           ", which the simulator reads: the journal would write into it");
      }
    }
    if (!journal.Open(path)) {
      return usage_error("cannot open --journal " + Quoted(path) + ": " + journal.ErrorString());
    }
    service->SetJournal(&journal);
  }
  if (requests > 0) service->ExpectRequests(requests, finish);

  // The rules file read again when it changes or on SIGHUP: the next requests get its rules, a
  // change that cannot be used leaves the last good ones. An editor may replace the file rather
  // than write it, so its folder is watched too, and a change is read once it has settled.
  QByteArray rules_read;
  if (QFile file(rules_path); parser.isSet("rules") && file.open(QIODevice::ReadOnly)) {
    rules_read = file.readAll();
  }
  const auto reload = [&](bool asked) {
    QFile file(rules_path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!asked && bytes == rules_read) return;
    rules_read = bytes;
    const std::string named = "--rules " + cardreader::QuotedName(rules_path.toStdString());
    auto read = ReadRules(rules_path, command_line, command_line_given);
    std::string why;
    if (const auto* problem = std::get_if<RulesError>(&read)) {
      why = ((problem->rule.isEmpty() ? "" : problem->rule + ": ") + problem->why).toStdString();
    } else if (parser.isSet("journal") && parser.value("journal") != "-") {
      for (const QString& recording : std::get<ReadBook>(read).recordings) {
        if (SameFile(parser.value("journal"), recording)) {
          why = "it plays the journal " + cardreader::QuotedName(recording.toStdString());
        }
      }
    }
    if (!why.empty()) {
      Say(named + " changed and cannot be used, so the last good rules still answer: " + why);
      service->Note("rules kept", why);
      return;
    }
    service->SetRules(std::move(std::get<ReadBook>(read).rules));
    Say(named + " read again: its rules answer the next requests");
    service->Note("rules reloaded");
  };
  if (parser.isSet("rules")) {
    auto* watcher = new QFileSystemWatcher(&application);
    auto* settle = new QTimer(&application);
    settle->setSingleShot(true);
    settle->setInterval(50);
    const auto watch_file = [watcher, &rules_path] {
      if (!watcher->files().contains(rules_path)) watcher->addPath(rules_path);
    };
    watch_file();
    watcher->addPath(QFileInfo(rules_path).absolutePath());
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, settle,
                     [settle] { settle->start(); });
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, settle,
                     [settle] { settle->start(); });
    QObject::connect(settle, &QTimer::timeout, &application, [&reload, watch_file] {
      watch_file();
      reload(false);
    });
#ifdef SIGHUP
    std::signal(SIGHUP, NoteReloadSignal);
#endif
  }
#ifdef SIGPIPE
  // A reader of the journal on standard output that goes away makes a write fail (status 3),
  // not the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Ended from outside (a CI job's time limit, Ctrl+C, any signal that would end it): the run
  // ends as after --requests, with its verdict, not by the signal, so that the connections still
  // open reach the journal and every recording is whole.
#ifdef _WIN32
  std::signal(SIGINT, NoteStopSignal);
  std::signal(SIGTERM, NoteStopSignal);
  SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
#else
  for (const cardreader::EndingSignal& ending : cardreader::EndingSignals()) {
    // A hangup (the session of a run closed) reads the rules again when there are rules.
    if (ending.number == SIGPIPE || (ending.number == SIGHUP && parser.isSet("rules"))) continue;
    std::signal(ending.number, NoteStopSignal);
  }
#endif
  auto* watch = new QTimer(&application);
  QObject::connect(watch, &QTimer::timeout, &application, [&service, &finish, &reload] {
    if (g_reload.exchange(false)) reload(true);
    if (g_stop_signal == 0) return;
    Say("stopped from outside after " + std::to_string(service->RequestsEnded()) + " requests");
    finish();
  });
  watch->start(100);

  if (!service->Listen(static_cast<quint16>(port))) {
    Say("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
        service->ErrorString().toStdString());
    return cardreader::kExitCannotListen;
  }
  // A relay to itself would open connections to itself without end.
  if (forward_port == service->Port()) {
    return usage_error("--forward " + QString::number(forward_port) +
                       " is the port the simulator listens on: it would relay to itself");
  }
  // Made only now, so that a run that never starts leaves no folder behind.
  if (forwarding && !forwarding->record_dir.isEmpty()) {
    if (const std::optional<QString> problem = FolderProblem(forwarding->record_dir)) {
      return usage_error("--record-dir " + Quoted(forwarding->record_dir) + " " + *problem);
    }
  }
  // A caller that cannot learn the port cannot use the run.
  if (!Print("listening on 127.0.0.1:" + std::to_string(service->Port()) + "\n")) {
    return cardreader::kExitFailed;
  }
  Say("answering " + answering.toStdString());
  const int status = QCoreApplication::exec();
  std::fflush(stdout);
  std::fflush(stderr);
  g_finished = true;
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  cardreader::UseStreamWriter(&cardreader::WriteToStandardStream);
  const int status = Simulate(argc, argv);
  cardreader::sim::SayTheRestAtOnce();
  // Bad usage, a port it cannot listen on and a journal it cannot write end with a message.
  if (status == cardreader::kExitUsage || status == cardreader::kExitCannotListen ||
      status == cardreader::kExitFailed) {
    cardreader::KeepOwnConsoleWindowUntilKey();
  }
  return status;
}
