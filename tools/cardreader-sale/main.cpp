// cardreader-sale: sale exchanges from the command line, exactly as the send button runs them,
// for scripts and integrators' CI. A plain blocking program: no event loop, no toolkit.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>

#include "console.h"
#include "exchange/asio/asio_line_connection.h"
#include "exchange/card_number.h"
#include "exchange/reply_decoding.h"
#include "exchange/sale_exchange.h"
#include "exchange/sale_request.h"
#include "exchange/utf8.h"
#include "inspection/replay_connection.h"
#include "inspection/reply_check.h"
#include "inspection/reply_file.h"
#include "interrupts.h"
#include "record_file.h"
#include "sale_report.h"
#include "tools/exit_codes.h"

namespace {

using namespace cardreader;
using namespace cardreader::sale;

constexpr long kMaxRepeat = 1000000;

constexpr const char* kExitStatusHelp =
    "Exit status: 0 green, 1 red, 2 black (the status line's colour), 3 the exchange failed, "
    "the reply carried no return code, or the recording could not be written (the system's "
    "reason) or had nothing to record, 4 --check found something in the reply, 64 bad usage "
    "(a --from file that is empty or a damaged recording, named with its line; --amount, "
    "--repeat or --stop-on-failure with --from); where several apply, 64 wins, then 3, then 4, "
    "then the colour. Approvals are 0 (device success) and 2 with return code 0 (the bank's "
    "approval); 'Approved' says it whatever the status. With --repeat: 3 if any sale failed, 4 "
    "if any reply had findings, else the last sale's colour. A service that resets the "
    "connection instead of closing it ends the reply as a close does, as in the window: "
    "standard error says so, --check reports it (exit 4), and without --check the exit status "
    "is the colour's. Interrupted (Ctrl+C, a termination signal, on Windows also the console's "
    "close) during a sale with --record, the program writes what was sent and received so far "
    "and then ends as the interrupt would have: 128 + the signal in a POSIX shell, 0xC000013A "
    "on Windows.";

struct Options {
  std::string port;
  std::string amount{kDefaultAmount};
  bool json = false;
  bool raw = false;
  bool check = false;
  long repeat = 1;
  bool repeat_given = false;
  ReplyFile* replay = nullptr;      // --from: the reply to play instead of a service's
  std::string replay_named;         // --from and its file, as messages name them
  KeptRecording* record = nullptr;  // --record: what crossed the wire, kept
  bool stop_on_failure = false;
};

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Flushed, for whoever watches the trace live: Windows buffers a redirected standard error.
void Trace(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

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

struct Sale {
  MemoryPanel panel;
  ReplyRecord record;
  std::string connect_failure;  // why the connection could not be opened, in words
  double round_trip_ms = 0;
};

/// How a sale's exchange ended, in the same words on the terminal, in JSON and in a recording.
std::string EndText(const Sale& sale) {
  std::string end(Describe(sale.record.end));
  if (sale.record.end == ExchangeEnd::kConnectFailed) {
    end = sale.connect_failure;
  } else if (sale.record.reset) {
    end = "the service reset the connection instead of closing it, after " +
          (sale.record.lines.empty() ? std::string("no line of the reply")
                                     : std::to_string(sale.record.lines.size()) + " reply lines");
    if (sale.record.unread_bytes_may_be_lost) end += "; " + std::string(kUnreadBytesMayBeLost);
  }
  return end;
}

/// One sale on a panel that starts as a new window's does, with the given inputs.
void RunSale(const Options& options, Sale& sale) {
  sale.panel.SetText(Field::Edt_Port, options.port);
  sale.panel.SetText(Field::txtAmount, options.amount);
  AsioLineConnection socket;
  std::optional<ReplayConnection> replay;
  ExchangeLimits limits;
  if (options.replay) {
    replay.emplace(*options.replay);
    limits.now = [&replay] { return replay->Now(); };
  }
  if (options.record) {
    WireObserver& observer = options.record->StartSale(limits.now);
    if (replay) {
      replay->SetWireObserver(&observer);
    } else {
      socket.SetWireObserver(&observer);
    }
  }
  LineConnection& source =
      replay ? static_cast<LineConnection&>(*replay) : static_cast<LineConnection&>(socket);
  RecordingConnection recording(source, sale.record);
  TracingConnection connection(recording, options.raw, options.replay_named);
  const auto start = std::chrono::steady_clock::now();
  sale.record.end = RunSaleExchange(sale.panel, connection, limits);
  sale.round_trip_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const bool refused = sale.record.end == ExchangeEnd::kConnectFailed;
  if (refused && options.replay) {
    sale.connect_failure = options.replay->Head().exchange_end;
  } else if (refused) {
    const std::string why = socket.ConnectError();
    sale.connect_failure =
        std::string(Describe(sale.record.end)) + " on " + std::string(kServiceHost) + ":" +
        std::to_string(PortFromText(options.port)) + (why.empty() ? "" : ": " + why);
  }
  if (options.raw) {
    char line[48];
    std::snprintf(line, sizeof line, "round trip %.3f ms\n", sale.round_trip_ms);
    Trace(line);
  }
  if (options.record) {
    std::optional<std::string> refused_request;
    if (refused) {
      refused_request =
          options.replay ? options.replay->Head().request : SaleRequestLine(options.amount);
    }
    const bool failed =
        OutcomeOf(sale.record.end, sale.panel.StatusColour()) == SaleOutcome::kFailed;
    options.record->EndSale(EndText(sale), failed, refused_request);
  }
}

/// Why a port text cannot name a port, or nothing when it can.
std::optional<std::string> PortTextProblem(const std::string& text) {
  if (PortFromText(text) != 0) return std::nullopt;
  std::string why;
  if (TrimControls(text).empty()) {
    why = "it is empty";
  } else if (const std::int32_t code = ParseCode(text); code != 0) {
    why = std::to_string(code) + " is a multiple of 65536, and the port is its low 16 bits";
  } else {
    why = "it is 0 or not a number (decimal, or hexadecimal after $ or 0x)";
  }
  return "--port \"" + EscapedText(text, Escape::kControls) + "\" reads as port 0: " + why;
}

void Count(RepeatSummary& summary, SaleOutcome outcome) {
  ++summary.sales;
  switch (outcome) {
    case SaleOutcome::kGreen:
      ++summary.green;
      break;
    case SaleOutcome::kRed:
      ++summary.red;
      break;
    case SaleOutcome::kBlack:
      ++summary.black;
      break;
    case SaleOutcome::kFailed:
      ++summary.failed;
      break;
  }
}

int ExitStatusFor(SaleOutcome outcome) {
  switch (outcome) {
    case SaleOutcome::kGreen:
      return kExitGreen;
    case SaleOutcome::kRed:
      return kExitRed;
    case SaleOutcome::kBlack:
      return kExitBlack;
    case SaleOutcome::kFailed:
      break;
  }
  return kExitFailed;
}

int Run(const Options& options) {
  if (options.replay) {
    // No service: nothing to dial.
  } else if (const std::optional<std::string> problem = PortTextProblem(options.port)) {
    Complain(*problem);
    return kExitUsage;
  }
  RepeatSummary summary;
  std::vector<double> round_trips;
  round_trips.reserve(static_cast<std::size_t>(options.repeat));
  Sale last;
  std::vector<Finding> findings;
  for (long i = 0; i < options.repeat; ++i) {
    last = Sale{};
    RunSale(options, last);
    round_trips.push_back(last.round_trip_ms);
    const SaleOutcome outcome = OutcomeOf(last.record.end, last.panel.StatusColour());
    Count(summary, outcome);
    if (options.check && last.record.end != ExchangeEnd::kConnectFailed) {
      findings = CheckReply(last.record);
      if (!findings.empty()) ++summary.with_findings;
    }
    if (outcome == SaleOutcome::kFailed && options.stop_on_failure) break;
  }
  summary.round_trips = SummarizeRoundTrips(std::move(round_trips));
  if (options.replay) {
    // A damaged line past what the exchange read refuses the file as the simulator does.
    options.replay->ReadRest();
    if (const std::optional<RecordingError>& problem = options.replay->Problem()) {
      Complain(ProblemText(options.replay_named, *problem));
      return kExitUsage;
    }
  }

  const SaleOutcome last_outcome = OutcomeOf(last.record.end, last.panel.StatusColour());
  const bool connected = last.record.end != ExchangeEnd::kConnectFailed;
  const std::string end = EndText(last);
  const bool failed = last_outcome == SaleOutcome::kFailed;
  const bool approved = Approved(last_outcome, last.panel);
  if (options.json) {
    // A failed exchange shows only what its reply filled.
    Print(ReplyJson(last.panel, approved, end, failed ? KeysReceived(last.record) : kAllFields,
                    options.repeat_given ? &summary : nullptr,
                    options.check && connected ? &findings : nullptr));
  } else {
    if (connected) Print(ReplyText(last.panel, approved));
    if (options.repeat_given) Print(RepeatText(summary));
    if (options.check && connected) Print(FindingsText(findings));
  }

  if (last.record.end != ExchangeEnd::kServiceClosed || last.record.reset) {
    Complain(end);
  } else if (failed) {
    Complain("the reply carried no return code");
  }
  if (options.repeat_given && summary.failed > 0) {
    Complain(std::to_string(summary.failed) + " of " + std::to_string(summary.sales) +
             " sales failed");
  }

  if (options.record && !options.record->Save()) return kExitFailed;
  if (summary.failed > 0) return kExitFailed;
  if (summary.with_findings > 0) return kExitFindings;
  return ExitStatusFor(last_outcome);
}

// CLI11 reads "--name=" as "--name" whose value is still to come, so "--amount= --check" would
// send "--check" as the amount. Written so, the value is the empty value, as "--name ''" is.
// CLI11 takes the list last argument first.
std::vector<std::string> ArgumentsForParsing(std::vector<std::string> arguments) {
  std::vector<std::string> reversed;
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
    if (it->size() > 3 && it->starts_with("--") && it->ends_with('=') &&
        it->find('=') == it->size() - 1) {
      reversed.emplace_back();
      reversed.push_back(it->substr(0, it->size() - 1));
    } else {
      reversed.push_back(std::move(*it));
    }
  }
  return reversed;
}

}  // namespace

int main(int argc, char* argv[]) {
  UseUtf8Console();
  CLI::App app(
      "Runs a sale against the card-reader service on 127.0.0.1, as the tool's send button "
      "does, and prints the twelve reply fields, the status message and whether the sale was "
      "approved.",
      "cardreader-sale");
  app.footer(kExitStatusHelp);
  app.set_version_flag("--version", "cardreader-sale " CARDREADER_VERSION);
  Options options;
  CLI::Option* port =
      app.add_option("--port", options.port,
                     "The service's port, read as the port field reads it (0x400 is 1024, -1 is "
                     "65535, 70000 is 4464). Required, unless --from gives the reply.")
          ->type_name("PORT");
  std::string from;
  CLI::Option* from_option =
      app.add_option("--from", from,
                     "Instead of a service, play the reply from FILE (- for standard input): a "
                     "recording made with --record, with its pieces, pauses and end, or plain "
                     "reply bytes ended by a close. Shows and checks it as a live reply, at once: "
                     "for a service writer's own tests. It is read only as far as a live reply "
                     "is (5001 lines, or a line of more than 16 KiB). A file is a recording when "
                     "a line in its first 64 KiB is one of a recording's; it must then be whole. "
                     "--amount, --repeat and --stop-on-failure do not apply.")
          ->type_name("FILE")
          ->excludes(port);
  std::string record;
  CLI::Option* record_option =
      app.add_option("--record", record,
                     "Write what the exchange sent and received to FILE, to attach to a bug "
                     "report and replay with cardreader-sim --replay or --from: JSON Lines with "
                     "the request, every piece of bytes as it arrived and the pause before it, "
                     "and how the connection ended. Card numbers are concealed (first 6 and "
                     "last 4 digits kept), and the file says so. With --repeat, the last sale, "
                     "or the first that failed (a refused connection too). Written beside FILE "
                     "and moved into its place once whole: nothing to record leaves an earlier "
                     "FILE as it was. An interrupt during a sale writes what crossed the wire "
                     "so far.")
          ->type_name("FILE");
  CLI::Option* amount =
      app.add_option(
             "--amount", options.amount,
             "The amount, sent as typed (default 1000); empty as --amount= or --amount \"\".")
          ->type_name("AMOUNT");
  app.add_flag("--json", options.json,
               "Print one JSON object instead of Key: value lines; its Approved member is true "
               "for the device's success or the bank's answer 0.");
  app.add_flag("--raw", options.raw,
               "Also trace on standard error the request, every reply line as received "
               "(non-printable bytes escaped, card numbers masked) with its line end, a last "
               "piece without line end, how the service ended the connection (close, reset) and "
               "each round-trip time.");
  app.add_flag("--check", options.check,
               "After the exchange, list every place where the tool reads the reply differently "
               "from what its writer most likely meant.");
  CLI::Option* repeat =
      app.add_option("--repeat", options.repeat,
                     "Run N sales one after another, each from empty fields, and print how many "
                     "ended green, red, black and failed, and the round-trip times (min, median, "
                     "p99, max) besides the last reply.")
          ->type_name("N")
          ->check(CLI::Range(1L, kMaxRepeat));
  CLI::Option* stop_on_failure = app.add_flag("--stop-on-failure", options.stop_on_failure,
                                              "With --repeat, stop at the first sale that fails.");
  try {
    app.parse(ArgumentsForParsing(Utf8Arguments(argc, argv)));
    options.repeat_given = repeat->count() > 0;
    if (port->count() == 0 && from_option->count() == 0) {
      throw CLI::RequiredError("--port (or --from)");
    }
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    Complain(std::string(error.what()) + "; see --help");
    return kExitUsage;
  }
  if (from_option->count() > 0) {
    // A played reply answers no request of this run: these would change nothing.
    for (const CLI::Option* unplayable : {amount, repeat, stop_on_failure}) {
      if (unplayable->count() > 0) {
        Complain(unplayable->get_name() +
                 " does not apply to --from, which plays one reply as it is and sends nothing");
        return kExitUsage;
      }
    }
  }
  std::optional<ReplyFile> replay;
  if (from_option->count() > 0) {
    options.replay_named = "--from \"" + EscapedText(from, Escape::kControls) + "\"";
    std::string error;
    ReadBytes read = FileReader(from, error);
    if (!read) {
      Complain(ProblemText(options.replay_named, {0, error}));
      return kExitUsage;
    }
    replay.emplace(std::move(read));
    if (!replay->Open()) {
      Complain(ProblemText(options.replay_named, *replay->Problem()));
      return kExitUsage;
    }
    options.replay = &*replay;
  }
  std::optional<KeptRecording> kept;
  if (record_option->count() > 0) {
    std::string error;
    std::unique_ptr<RecordFile> file = RecordFile::Create(record, error);
    if (!file) {
      Complain("cannot write --record \"" + EscapedText(record, Escape::kControls) +
               "\": " + error);
      return kExitUsage;
    }
    options.record = &kept.emplace(std::move(file));
    OnInterrupt([&kept](const std::string& name) {
      Complain("interrupted by " + name + ": the recording keeps what was sent and received");
      kept->SaveInterrupted("the sale was interrupted by " + name);
    });
  }
  return Run(options);
}
