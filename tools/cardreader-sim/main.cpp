// cardreader-sim: a card-reader service simulator on 127.0.0.1, for trying the tool and for
// testing point-of-sale software against a service double.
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

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "admin_server.h"
#include "exchange/guarded_text.h"
#include "exchange/qt/guarded_messages.h"
#include "exchange/quoting.h"
#include "inspection/reply_file.h"
#include "junit_report.h"
#include "options.h"
#include "say.h"
#include "sim_service.h"
#include "tools/console_window.h"
#include "tools/exit_codes.h"
#include "tools/process/process_guard.h"
#include "tools/standard_stream.h"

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

// Whether files can be kept in `folder` (made if missing): else why not, it cannot be made or
// no file can be made in it.
cardreader::Expected<void> FolderTakesFiles(const QString& folder) {
  if (!QDir().mkpath(folder)) return cardreader::Unexpected{"cannot be made"};
  QTemporaryFile probe(QDir(folder).filePath("cardreader-sim-XXXXXX.tmp"));
  if (!probe.open()) {
    return cardreader::Unexpected{"takes no file: " + probe.errorString().toStdString()};
  }
  return {};
}

int Simulate(int argc, char* argv[]) {
  using namespace cardreader::sim;
  using cardreader::Expected;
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
  Expected<Configuration> options = ReadOptions(QCoreApplication::arguments());
  if (!options) {
    Say(options.error());
    return cardreader::kExitUsage;
  }
  Configuration& configuration = *options;
  if (configuration.print) {
    return Print(*configuration.print) ? EXIT_SUCCESS : cardreader::kExitFailed;
  }
  const auto usage_error = [](const std::string& text) {
    Say(UsageError(text).reason);
    return cardreader::kExitUsage;
  };
  std::unique_ptr<SimulatedService> service;
  if (configuration.rules) {
    service = std::make_unique<SimulatedService>(std::move(*configuration.rules));
  } else {
    service = std::make_unique<SimulatedService>(*configuration.forwarding);
  }
  Run& run = service->TheRun();
  Journal journal;
  bool keep_failed = false;
  // The end of the run: the connections still open go into the journal, the JUnit report to its
  // file, the summary to the journal and to standard error, each after what can still change
  // the status; the status is the verdict, or 3 when the journal, a recording or the report could
  // not be written. Concluded once: what asks for the end again (a signal while the admin
  // interface answers its shutdown) gets the same status.
  std::optional<int> concluded;
  const auto conclude = [&service, &concluded, &configuration]() -> int {
    if (concluded) return *concluded;
    service->EndAll();
    Run& ended = service->TheRun();
    ended.EndWatches();
    if (configuration.junit_path) {
      if (Expected<void> written = WriteJUnitReport(*configuration.junit_path, ended.Reports());
          !written) {
        Say(written.error());
        ended.ReportFailed();
      }
    }
    SayTheRestAtOnce();  // the summary is said whole, after what came before it
    for (const std::string& line : ended.Summary()) Say(line);
    ended.JournalSummary();  // last: it counts the messages standard error did not take
    concluded = ended.ExitStatus();
    return *concluded;
  };
  const auto finish = [&conclude] { QCoreApplication::exit(conclude()); };
  // The admin interface answers with the status and ends the run once its answer is out.
  run.OnShutdown(conclude);
  run.OnKeepFailed([&keep_failed, &finish](const std::string& what) {
    if (!keep_failed) Say(what);
    keep_failed = true;
    finish();
  });
  if (configuration.journal_path) {
    if (Expected<void> opened = journal.Open(*configuration.journal_path); !opened) {
      return usage_error("cannot open --journal " +
                         cardreader::QuotedInput(configuration.journal_path->toStdString()) + ": " +
                         opened.error());
    }
    run.SetJournal(&journal);
  }
  if (configuration.requests > 0) run.ExpectRequests(configuration.requests, finish);

  // The rules file read again when it changes or on SIGHUP: the next requests get its rules, a
  // change that cannot be used leaves the last good ones. An editor may replace the file rather
  // than write it, so its folder is watched too, and a change is read once it has settled.
  const QString rules_path = configuration.rules_path.value_or(QString());
  QByteArray rules_read;
  if (QFile file(rules_path); configuration.rules_path && file.open(QIODevice::ReadOnly)) {
    rules_read = file.readAll();
  }
  // Why rules cannot be used that play the journal: it would be written into as it is read.
  const auto plays_journal = [&configuration](const std::vector<QString>& recordings) {
    std::string why;
    if (!configuration.journal_path || *configuration.journal_path == "-") return why;
    for (const QString& recording : recordings) {
      if (SameFile(*configuration.journal_path, recording)) {
        why = "it plays the journal " + cardreader::QuotedName(recording.toStdString());
      }
    }
    return why;
  };
  const auto document = [](const QByteArray& bytes) {
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  };
  run.SetRulesSource({configuration.rules_path ? QFileInfo(rules_path).absoluteDir() : QDir(),
                      configuration.command_line, configuration.command_line_given, plays_journal},
                     configuration.rules_path ? document(rules_read) : nullptr);
  const auto reload = [&](bool asked) {
    QFile file(rules_path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!asked && bytes == rules_read) return;
    rules_read = bytes;
    const std::string named = "--rules " + cardreader::QuotedName(rules_path.toStdString());
    Expected<ReadBook> book =
        ReadRules(rules_path, configuration.command_line, configuration.command_line_given);
    const std::string why = book ? plays_journal(book->recordings) : book.error();
    if (!why.empty()) {
      Say(named + " changed and cannot be used, so the last good rules still answer: " + why);
      run.Note("rules kept", why);
      return;
    }
    run.SetRules(std::move(book->rules), document(bytes));
    Say(named + " read again: its rules answer the next requests");
    run.Note("rules reloaded");
  };
  if (configuration.rules_path) {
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
    if (ending.number == SIGPIPE || (ending.number == SIGHUP && configuration.rules_path)) continue;
    std::signal(ending.number, NoteStopSignal);
  }
#endif
  auto* watch = new QTimer(&application);
  QObject::connect(watch, &QTimer::timeout, &application, [&run, &finish, &reload] {
    if (g_reload.exchange(false)) reload(true);
    if (g_stop_signal == 0) return;
    Say(run.StoppedFromOutside());
    finish();
  });
  watch->start(100);

  if (Expected<void> listening = service->Listen(configuration.port); !listening) {
    Say("cannot listen on 127.0.0.1:" + std::to_string(configuration.port) + ": " +
        listening.error());
    return cardreader::kExitCannotListen;
  }
  if (const std::optional<Forwarding>& forwarding = configuration.forwarding) {
    // A relay to itself would open connections to itself without end.
    if (forwarding->port == service->Port()) {
      return usage_error("--forward " + std::to_string(forwarding->port) +
                         " is the port the simulator listens on: it would relay to itself");
    }
    // Made only now, so that a run that never starts leaves no folder behind.
    if (!forwarding->record_dir.isEmpty()) {
      if (Expected<void> usable = FolderTakesFiles(forwarding->record_dir); !usable) {
        return usage_error("--record-dir " +
                           cardreader::QuotedInput(forwarding->record_dir.toStdString()) + " " +
                           usable.error());
      }
    }
  }
  // On its own port, on this event loop; listening before either line is out, so that a run that
  // cannot serve it names no port.
  std::unique_ptr<AdminServer> admin;
  std::uint16_t admin_port = 0;
  if (configuration.admin_port) {
    admin = std::make_unique<AdminServer>(run);
    Expected<std::uint16_t> listening = admin->Listen(*configuration.admin_port);
    if (!listening) {
      Say("cannot listen on 127.0.0.1:" + std::to_string(*configuration.admin_port) +
          " for --admin: " + listening.error());
      return cardreader::kExitCannotListen;
    }
    admin_port = *listening;
  }
  // A caller that cannot learn the port cannot use the run.
  if (!Print("listening on 127.0.0.1:" + std::to_string(service->Port()) + "\n") ||
      (admin && !Print("admin on http://127.0.0.1:" + std::to_string(admin_port) + "\n"))) {
    return cardreader::kExitFailed;
  }
  Say("answering " + configuration.answering);
  const int status = QCoreApplication::exec();
  std::fflush(stdout);
  if (!StandardErrorStalled()) std::fflush(stderr);
  g_finished = true;
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  cardreader::UseStreamWriter(&cardreader::WriteToStandardStream);
  const int status = Simulate(argc, argv);
  cardreader::sim::SayTheRestAtOnce();
  // A standard error that stalled holds its writer in the system: the process ends without it,
  // with the verdict's status.
  if (cardreader::sim::StandardErrorStalled()) {
    std::fflush(stdout);
    std::_Exit(status);
  }
  // Bad usage, a port it cannot listen on and a journal it cannot write end with a message.
  if (status == cardreader::kExitUsage || status == cardreader::kExitCannotListen ||
      status == cardreader::kExitFailed) {
    cardreader::KeepOwnConsoleWindowUntilKey();
  }
  return status;
}
