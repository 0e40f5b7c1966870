// Prints one table of measured figures, each beside a baseline measured in the same run on the
// same machine. Nothing here asserts a time: the figures are for people to read.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "exchange/memory_panel.h"
#include "exchange/qt/tcp_line_connection.h"
#include "exchange/reply_decoding.h"
#include "exchange/sale_exchange.h"
#include "exchange/sale_request.h"
#include "fake_card_reader.h"
#include "floor_sale.h"
#include "sale_texts.h"
#include "tools/cardreader-sale/sale_report.h"
#include "window/frm_velmora.h"
#include "window/window_font.h"

using namespace cardreader;
using namespace cardreader::testing_support;

namespace {

constexpr int kWarmUp = 20;
int exchange_count = 1000;  // `cardreader-bench N` measures N exchanges each way instead
constexpr int kStartUps = 15;
constexpr int kProcessSales = 200;  // each way
constexpr int kRepeatedSales = 1000;
constexpr int kCheckProcesses = 100;
constexpr unsigned kTills = 200;         // tills in turn, each with a PcID of its own
constexpr unsigned kTillsAtOnce = 20;    // tills selling at the same time
constexpr int kSalesPerTillAtOnce = 50;  // by each of them, in each round
constexpr int kRoundsAtOnce = 5;

// A typical reply: the object's braces, the twelve members and six more.
const std::string kTypicalReply = TypicalReply(
    "\"Amount\": \"1000\",\r\n\"PayerId\": \"108\",\r\n\"CardHolder\": \"\",\r\n"
    "\"Rrn\": \"123456789012\",\r\n\"MerchantMsg\": \"\",\r\n\"Version\": \"1.0\"\r\n");

// The typical reply of sale `number`: its request id and serial number are its own, as a real
// sale's are, so that the window shows new values in those fields each time.
std::string ReplyOfSale(int number) {
  std::string reply = kTypicalReply;
  const auto replace = [&reply](std::string_view was, const std::string& now) {
    reply.replace(reply.find(was), was.size(), now);
  };
  const std::string digits = std::to_string(number);
  replace("\"ReqID\": \"17\"", "\"ReqID\": \"" + digits + "\"");
  replace("\"000123\"",
          "\"" + std::string(6 - std::min<std::size_t>(6, digits.size()), '0') + digits + "\"");
  return reply;
}

// Median and 99th percentile by nearest rank, as cardreader-sale --repeat reports them.
struct Summary {
  double median;
  double p99;
};

Summary Summarise(std::vector<double> samples) {
  const sale::RoundTrips figures = sale::SummarizeRoundTrips(std::move(samples));
  return {figures.median_ms, figures.p99_ms};
}

// Sees every event the application delivers, and what the status label showed when it was last
// painted.
class EventWatch final : public QObject {
 public:
  explicit EventWatch(const QLabel& status) : status_(status) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  // Delivers what the event loop holds until a pass finds nothing more: whatever an earlier
  // sample left behind (a repaint, a queued call) is done before the next sample starts.
  void Settle() {
    constexpr int kMostPasses = 1000;
    for (int pass = 0; pass < kMostPasses; ++pass) {
      delivered_ = 0;
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (delivered_ == 0) return;
    }
  }

  // Forgets what the label showed: the next paint counts.
  void ForgetPaint() { painted_ = false; }
  // Whether the label has been painted since ForgetPaint showing `text`.
  bool Painted(const QString& text) const { return painted_ && painted_text_ == text; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    ++delivered_;
    if (watched == &status_ && event->type() == QEvent::Paint) {
      painted_ = true;
      painted_text_ = status_.text();
    }
    return false;
  }

 private:
  const QLabel& status_;
  long delivered_ = 0;
  bool painted_ = false;
  QString painted_text_;
};

// Microseconds per call of each of `exchanges`, each call against a fresh scripted conversation
// with a reply of its own and each started with nothing left in the event loop. The ways take
// turns, so that whatever else the machine does weighs on all of them alike.
std::vector<std::vector<double>> TimeExchanges(
    FakeCardReader& service, EventWatch& events,
    const std::vector<std::function<void()>>& exchanges) {
  std::vector<std::vector<double>> samples(exchanges.size());
  for (int i = 0; i < kWarmUp + exchange_count; ++i) {
    for (std::size_t way = 0; way < exchanges.size(); ++way) {
      service.Serve({ReadRequest(), Send(ReplyOfSale(i)), Close()});
      events.Settle();
      QElapsedTimer clock;
      clock.start();
      exchanges[way]();
      if (i >= kWarmUp) samples[way].push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
    }
  }
  return samples;
}

// Runs a program to its end with its output discarded; its wall time in milliseconds, or a
// negative figure when it failed. The program and its floor are started the same way.
double TimeProcess(const char* program, const std::vector<std::string>& arguments) {
  QStringList argument_list;
  for (const std::string& argument : arguments) argument_list << QString::fromStdString(argument);
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  process.start(program, argument_list);
  const bool finished = process.waitForFinished(600000);
  const double milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
             ? milliseconds
             : -1;
}

struct StartUp {
  double milliseconds;
  long rss_kib;
  std::vector<std::pair<int, long>> rss_after;
};

StartUp RunProbe(const QStringList& arguments) {
  QProcess probe;
  QElapsedTimer clock;
  clock.start();
  probe.start(BENCH_STARTUP_PROBE, arguments);
  probe.waitForReadyRead(60000);
  const double milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  probe.waitForFinished(600000);
  StartUp result{milliseconds, 0, {}};
  for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    if (words.value(0) == "rss") result.rss_kib = words.value(1).toLong();
    if (words.value(0) == "rss-after")
      result.rss_after.emplace_back(words[1].toInt(), words[2].toLong());
  }
  return result;
}

double NanosecondsPerLine(const std::vector<std::string>& lines,
                          const std::function<long(const std::string&)>& work) {
  constexpr int kRounds = 20000;
  long sink = 0;
  QElapsedTimer clock;
  clock.start();
  for (int round = 0; round < kRounds; ++round) {
    for (const std::string& line : lines) sink += work(line);
  }
  const double nanoseconds = static_cast<double>(clock.nsecsElapsed());
  if (sink == 42) std::puts("");  // keeps the work from being optimised away
  return nanoseconds / (kRounds * static_cast<double>(lines.size()));
}

void Row(const char* what, const char* unit, double figure, const char* baseline_name,
         double baseline) {
  std::printf("| %-52s | %10.1f %-3s | %-28s | %10.1f %-3s | %6.2f |\n", what, figure, unit,
              baseline_name, baseline, unit, figure / baseline);
}

void PrintHeader() {
  std::printf("| %-52s | %14s | %-28s | %14s | %6s |\n", "measured", "figure", "baseline",
              "baseline", "ratio");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(16, '-').c_str(),
              std::string(30, '-').c_str(), std::string(16, '-').c_str(),
              std::string(8, '-').c_str());
}

// The exchange against the scripted service: the floor client, the QtNetwork connection on a
// memory panel, and a click on the window's send button until the frame that shows the reply's
// status has been painted, taking turns.
bool MeasureExchanges() {
  FakeCardReader service;
  TFrm_Velmora window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  window.findChild<QLineEdit*>("Edt_Port")->setText(QString::number(service.Port()));
  auto* send = window.findChild<QPushButton*>("Btn_Payment");
  const auto* status = window.findChild<QLabel*>("Lbl_ResponseMsg");
  EventWatch events(*status);
  bool every_status_painted = true;
  const std::vector<std::vector<double>> samples =
      TimeExchanges(service, events,
                    {[&] { FloorSale(service.Port()); },
                     [&] {
                       MemoryPanel panel;
                       panel.SetText(Field::Edt_Port, std::to_string(service.Port()));
                       TcpLineConnection connection;
                       RunSaleExchange(panel, connection);
                     },
                     [&] {
                       // The exchange empties the status, then sets it again: the label paints anew
                       // either way, during the exchange's waits or after it.
                       events.ForgetPaint();
                       QTest::mouseClick(send, Qt::LeftButton);
                       const QString shown = status->text();
                       for (int pass = 0; !events.Painted(shown); ++pass) {
                         if (pass == 100000) {
                           every_status_painted = false;
                           break;
                         }
                         QCoreApplication::processEvents(QEventLoop::AllEvents);
                       }
                     }});
  if (!every_status_painted) return false;
  const Summary floor = Summarise(samples[0]);
  const Summary adapter = Summarise(samples[1]);
  const Summary through_window = Summarise(samples[2]);
  Row("sale exchange, QtNetwork + memory panel, median", "us", adapter.median,
      "blocking socket client", floor.median);
  Row("sale exchange, QtNetwork + memory panel, p99", "us", adapter.p99, "blocking socket client",
      floor.p99);
  Row("sale through the window (click to status), median", "us", through_window.median,
      "blocking socket client", floor.median);
  Row("sale through the window (click to status), p99", "us", through_window.p99,
      "blocking socket client", floor.p99);
  return true;
}

// A service in a process of its own on a free port, read from its first line; 0 when it did not
// start.
quint16 StartService(QProcess& process, const char* program, const QStringList& arguments) {
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, arguments);
  if (!process.waitForReadyRead(20000)) return 0;
  const QByteArray line = process.readLine().trimmed();
  return static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
}

// Sales from a script against the minimal C responder in its own process, so that what is
// measured is the client: one sale a process by the command line and by a minimal C client,
// taking turns; then a thousand in one process each. Recording and checking, against the
// simulator.
bool MeasureCommandLine() {
  QProcess responder;
  const quint16 responder_port = StartService(responder, BENCH_FLOOR_SERVICE, {});
  const std::string sim_port = std::to_string(UnusedPort());
  QProcess sim;
  sim.start(BENCH_SIM, {"--port", QString::fromStdString(sim_port)});
  if (responder_port == 0 || !sim.waitForReadyRead(10000)) return false;
  const std::string port = std::to_string(responder_port);
  std::vector<double> sale_processes, floor_processes;
  for (int i = 0; i < kWarmUp / 4 + kProcessSales; ++i) {
    const double sale = TimeProcess(BENCH_SALE, {"--port", port});
    const double floor_client = TimeProcess(BENCH_FLOOR_CLIENT, {port});
    if (sale < 0 || floor_client < 0) return false;
    if (i < kWarmUp / 4) continue;
    sale_processes.push_back(sale);
    floor_processes.push_back(floor_client);
  }
  // Taking turns too, best of three each: one figure each is at the mercy of a moment's load.
  double repeat_ms = 0, floor_loop_ms = 0;
  for (int round = 0; round < 3; ++round) {
    const double sale =
        TimeProcess(BENCH_SALE, {"--port", port, "--repeat", std::to_string(kRepeatedSales)});
    const double floor_loop =
        TimeProcess(BENCH_FLOOR_CLIENT, {port, std::to_string(kRepeatedSales)});
    if (sale < 0 || floor_loop < 0) return false;
    repeat_ms = round == 0 ? sale : std::min(repeat_ms, sale);
    floor_loop_ms = round == 0 ? floor_loop : std::min(floor_loop_ms, floor_loop);
  }
  responder.kill();
  responder.waitForFinished();
  // Recording each sale, and checking a recording instead of a live reply.
  const std::string recording = QDir::temp().filePath("cardreader-bench.jsonl").toStdString();
  const std::string repeat = std::to_string(kRepeatedSales);
  const double unrecorded_ms = TimeProcess(BENCH_SALE, {"--port", sim_port, "--repeat", repeat});
  const double recorded_ms =
      TimeProcess(BENCH_SALE, {"--port", sim_port, "--repeat", repeat, "--record", recording});
  // A played reply is one reply (--from takes no --repeat): a process each, taking turns.
  std::vector<double> checked_live, checked_file;
  for (int i = 0; i < kCheckProcesses; ++i) {
    checked_live.push_back(TimeProcess(BENCH_SALE, {"--port", sim_port, "--check"}));
    checked_file.push_back(TimeProcess(BENCH_SALE, {"--from", recording, "--check"}));
  }
  QFile::remove(QString::fromStdString(recording));
  sim.kill();
  sim.waitForFinished();
  const auto per_second = [](double milliseconds) {
    return kRepeatedSales / (milliseconds / 1000.0);
  };
  const Summary sale_process = Summarise(sale_processes);
  const Summary floor_process = Summarise(floor_processes);
  Row("one sale by cardreader-sale as a process, median", "ms", sale_process.median,
      "minimal C client process", floor_process.median);
  Row("one sale by cardreader-sale as a process, p99", "ms", sale_process.p99,
      "minimal C client process", floor_process.p99);
  Row("cardreader-sale --repeat 1000, sales per second", "/s", per_second(repeat_ms),
      "C client looping in-process", per_second(floor_loop_ms));
  const auto failed = [](const std::vector<double>& times) {
    return std::any_of(times.begin(), times.end(), [](double time) { return time < 0; });
  };
  if (unrecorded_ms < 0 || recorded_ms < 0 || failed(checked_live) || failed(checked_file))
    return false;
  Row("cardreader-sale --repeat 1000 --record, sales per second", "/s", per_second(recorded_ms),
      "the same without --record", per_second(unrecorded_ms));
  Row("cardreader-sale --check --from a recording as a process, median", "ms",
      Summarise(checked_file).median, "--check of a live reply as a process",
      Summarise(checked_live).median);
  return true;
}

// Microseconds of one sale by the minimal client from `till`, or a negative figure when no reply
// came.
double TimeFloorSale(quint16 port, unsigned till) {
  QElapsedTimer clock;
  clock.start();
  const int result = FloorSaleFrom(port, till);
  return result == 0 ? static_cast<double>(clock.nsecsElapsed()) / 1000.0 : -1;
}

// Sales by kTillsAtOnce tills at the same time, each its sales one after another, against each
// of `ports` in turn, round after round: every sale's microseconds, per port.
std::vector<std::vector<double>> TimeTillsAtOnce(const std::vector<quint16>& ports, bool& served) {
  std::vector<std::vector<double>> samples(ports.size());
  for (int round = 0; served && round < kRoundsAtOnce; ++round) {
    for (std::size_t way = 0; way < ports.size(); ++way) {
      std::vector<std::vector<double>> per_till(kTillsAtOnce);
      std::vector<std::thread> tills;
      for (unsigned till = 0; till < kTillsAtOnce; ++till) {
        tills.emplace_back([&, till] {
          for (int sale = 0; sale < kSalesPerTillAtOnce; ++sale)
            per_till[till].push_back(TimeFloorSale(ports[way], 1 + till));
        });
      }
      for (std::thread& till : tills) till.join();
      for (const std::vector<double>& times : per_till) {
        served = served && std::none_of(times.begin(), times.end(), [](double t) { return t < 0; });
        samples[way].insert(samples[way].end(), times.begin(), times.end());
      }
    }
  }
  return samples;
}

// The simulator from the request to the end of its reply, as it answers by default and by the
// README's rules with a journal, and relaying to that responder (--forward), against a minimal
// C responder, taking turns: one till, then kTills tills in turn, then kTillsAtOnce at once.
bool MeasureSimulator() {
  const QString journal = QDir::temp().filePath("cardreader-bench-journal.jsonl");
  QFile::remove(journal);
  QProcess floor_service, plain, ruled, forward;
  const quint16 floor_port = StartService(floor_service, BENCH_FLOOR_SERVICE, {});
  const std::vector<quint16> ports = {
      floor_port,
      StartService(plain, BENCH_SIM, {"--port", "0"}),
      StartService(ruled, BENCH_SIM, {"--port", "0", "--rules", BENCH_RULES, "--journal", journal}),
      StartService(forward, BENCH_SIM, {"--port", "0", "--forward", QString::number(floor_port)}),
  };
  std::vector<std::vector<double>> one_till(ports.size()), many_tills(ports.size());
  bool served = std::find(ports.begin(), ports.end(), 0) == ports.end();
  for (int i = 0; served && i < kWarmUp + exchange_count; ++i) {
    for (std::size_t way = 0; way < ports.size(); ++way) {
      const double one = TimeFloorSale(ports[way], 1234);
      const double many = TimeFloorSale(ports[way], 1 + static_cast<unsigned>(i) % kTills);
      served = served && one >= 0 && many >= 0;
      if (i < kWarmUp) continue;
      one_till[way].push_back(one);
      many_tills[way].push_back(many);
    }
  }
  const std::vector<std::vector<double>> at_once = TimeTillsAtOnce(ports, served);
  for (QProcess* process : {&floor_service, &plain, &ruled, &forward}) {
    process->kill();
    process->waitForFinished();
  }
  QFile::remove(journal);
  if (!served) return false;
  const Summary floor = Summarise(one_till[0]);
  Row("cardreader-sim, request to the end of the reply, median", "us",
      Summarise(one_till[1]).median, "minimal C responder", floor.median);
  Row("cardreader-sim with rules and a journal, median", "us", Summarise(one_till[2]).median,
      "minimal C responder", floor.median);
  Row("cardreader-sim with rules and a journal, p99", "us", Summarise(one_till[2]).p99,
      "minimal C responder", floor.p99);
  Row("cardreader-sim --forward to that responder, median", "us", Summarise(one_till[3]).median,
      "the responder directly", floor.median);
  Row("cardreader-sim --forward to that responder, p99", "us", Summarise(one_till[3]).p99,
      "the responder directly", floor.p99);
  const std::string tills = std::to_string(kTills) + " tills in turn";
  const std::string together = std::to_string(kTillsAtOnce) + " tills at once";
  const char* names[] = {nullptr, "cardreader-sim", "cardreader-sim, rules and journal",
                         "cardreader-sim --forward"};
  const Summary floor_tills = Summarise(many_tills[0]);
  const Summary floor_together = Summarise(at_once[0]);
  for (std::size_t way = 1; way < ports.size(); ++way) {
    Row((std::string(names[way]) + ", " + tills + ", p99").c_str(), "us",
        Summarise(many_tills[way]).p99, "minimal C responder", floor_tills.p99);
  }
  for (std::size_t way = 1; way < ports.size(); ++way) {
    const Summary figures = Summarise(at_once[way]);
    Row((std::string(names[way]) + ", " + together + ", median").c_str(), "us", figures.median,
        "minimal C responder", floor_together.median);
    Row((std::string(names[way]) + ", " + together + ", p99").c_str(), "us", figures.p99,
        "minimal C responder", floor_together.p99);
  }
  return true;
}

// Start-up and memory: the tool's start against an empty Qt window of the same size, then the
// tool's memory after growing numbers of exchanges through its window.
void MeasureStartUp() {
  std::vector<double> tool_starts, minimal_starts;
  long tool_rss = 0, minimal_rss = 0;
  for (int i = 0; i < kStartUps; ++i) {
    const StartUp tool = RunProbe({"tool"});
    const StartUp minimal = RunProbe({"minimal"});
    tool_starts.push_back(tool.milliseconds);
    minimal_starts.push_back(minimal.milliseconds);
    tool_rss = tool.rss_kib;
    minimal_rss = minimal.rss_kib;
  }
  const StartUp long_run =
      RunProbe({"tool", "1", QString::number(std::max(2, exchange_count / 10)),
                QString::number(exchange_count), QString::number(exchange_count * 10)});
  Row("start-up to the first shown window, median", "ms", Summarise(tool_starts).median,
      "empty Qt window, same size", Summarise(minimal_starts).median);
  Row("resident memory after start-up", "KiB", static_cast<double>(tool_rss),
      "empty Qt window, same size", static_cast<double>(minimal_rss));
  for (const auto& [exchanges, rss] : long_run.rss_after) {
    const std::string what = "resident memory after " + std::to_string(exchanges) + " exchanges";
    Row(what.c_str(), "KiB", static_cast<double>(rss), "empty Qt window, same size",
        static_cast<double>(minimal_rss));
  }
}

// The reply's text functions against copying the line.
void MeasureLineFunctions() {
  const std::vector<std::string> lines = {"\"ReqID\": \"123456\",",
                                          "\"TransactionTime\": \"10:25:13\",",
                                          "\"PAN\": \"603799******7890\",",
                                          "\"ReturnCode\": \"100\"",
                                          "{",
                                          "\"AccountNo\": \"0101234567\","};
  const std::vector<std::string> codes = {"100", "0", " (1,024) ", "0x400", "109", "-1", "abc"};
  const double line_value_ns = NanosecondsPerLine(
      lines, [](const std::string& l) { return static_cast<long>(LineValue(l).size()); });
  const double parse_code_ns = NanosecondsPerLine(
      codes, [](const std::string& c) { return static_cast<long>(ParseCode(c)); });
  const double copy_ns = NanosecondsPerLine(
      lines, [](const std::string& l) { return static_cast<long>(std::string(l).size()); });
  Row("LineValue per reply line", "ns", line_value_ns, "copying the line", copy_ns);
  Row("ParseCode per code", "ns", parse_code_ns, "copying the line", copy_ns);
}

}  // namespace

int main(int argc, char* argv[]) {
#ifndef Q_OS_WIN  // on Windows the window is measured on the system's own platform
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  ChooseEventDispatcher();
  QApplication application(argc, argv);
  InstallWindowFont();
  if (FloorStart() != 0) return 1;
  if (argc > 1) exchange_count = std::max(1, std::atoi(argv[1]));
  PrintHeader();
  if (!MeasureExchanges() || !MeasureCommandLine() || !MeasureSimulator()) return 1;
  MeasureStartUp();
  MeasureLineFunctions();
  return 0;
}
