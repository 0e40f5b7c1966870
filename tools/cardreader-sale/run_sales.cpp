#include "run_sales.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "console.h"
#include "exchange/asio/asio_line_connection.h"
#include "exchange/card_number.h"
#include "exchange/sale_exchange.h"
#include "exchange/utf8.h"
#include "inspection/received_reply.h"
#include "inspection/replay_connection.h"
#include "inspection/reply_check.h"
#include "port_text.h"
#include "sale_report.h"
#include "tools/exit_codes.h"
#include "wire_trace.h"

namespace cardreader::sale {

namespace {

void Print(const std::string& text) { Write(stdout, text); }

struct Sale {
  MemoryPanel panel;
  ReceivedReply reply;
  std::string connect_failure;  // why the connection could not be opened, in words
  double round_trip_ms = 0;
};

/// How a sale's exchange ended, in the same words on the terminal, in JSON and in a recording.
std::string EndText(const Sale& sale) {
  return sale.reply.end == ExchangeEnd::kConnectFailed ? sale.connect_failure
                                                       : ExchangeEndText(sale.reply);
}

/// One sale on a panel that starts as a new window's does, to `port` (none for a replay); a live
/// one on the run's `io`.
void RunSale(const Options& options, std::uint16_t port, asio::io_context& io, Sale& sale) {
  AsioLineConnection socket(io);
  std::optional<ReplayConnection> replay;
  if (options.replay) replay.emplace(*options.replay);
  LineConnection& connection =
      replay ? static_cast<LineConnection&>(*replay) : static_cast<LineConnection&>(socket);
  connection.AddWireObserver(sale.reply);
  // The exchange's bounds, the recording's pauses and the round trip run on the connection's
  // clock: a replay plays its pauses on a clock of its own. The recording before the trace: a
  // trace that meets a broken pipe ends the program with what the recording has seen.
  if (options.record) {
    connection.AddWireObserver(
        options.record->StartSale([&connection] { return connection.Now(); }));
  }
  WireTrace trace;
  if (options.raw) {
    connection.AddWireObserver(trace);
    Trace(replay ? "no connection: the reply plays from " + options.replay_named + "\n"
                 : "connect " + std::string(kServiceHost) + ":" + std::to_string(port) + "\n");
  }
  const LineConnection::Time start = connection.Now();
  sale.reply.end = RunSaleExchange(sale.panel, connection, SaleInputs{port, options.amount},
                                   ExchangeLimits{}, &sale.reply.error);
  sale.round_trip_ms = std::chrono::duration<double, std::milli>(connection.Now() - start).count();
  const bool refused = sale.reply.end == ExchangeEnd::kConnectFailed;
  if (refused && options.replay) {
    // The recording's words for it, as the file has them: masked and fit for a terminal, as
    // every text shown whole.
    sale.connect_failure =
        EscapedText(MaskCardNumbers(options.replay->Head().exchange_end), Escape::kControls);
  } else if (refused) {
    const std::string why = socket.ConnectError();
    sale.connect_failure = std::string(Describe(sale.reply.end)) + " on " +
                           std::string(kServiceHost) + ":" + std::to_string(port) +
                           (why.empty() ? "" : ": " + why);
  }
  if (options.raw) {
    // An error ended the exchange where the connection could not tell its observers.
    if (!sale.reply.error.empty()) Trace("(" + EndText(sale) + ")\n");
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
        OutcomeOf(sale.reply.end, sale.panel.StatusColour()) == SaleOutcome::kFailed;
    options.record->EndSale(EndText(sale), failed, refused_request);
  }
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

}  // namespace

int RunSales(const Options& options) {
  // A replay has no service to dial.
  std::uint16_t port = 0;
  if (!options.replay) {
    const Expected<std::uint16_t> port_of_text = PortOfText(options.port);
    if (!port_of_text) {
      Complain(port_of_text.error());
      return kExitUsage;
    }
    port = *port_of_text;
  }
  RepeatSummary summary;
  std::vector<double> round_trips;
  round_trips.reserve(static_cast<std::size_t>(options.repeat));
  Sale last;
  std::vector<Finding> findings;
  asio::io_context io;  // one for every sale of the run, each connection in turn
  for (long i = 0; i < options.repeat; ++i) {
    last = Sale{};
    RunSale(options, port, io, last);
    round_trips.push_back(last.round_trip_ms);
    const SaleOutcome outcome = OutcomeOf(last.reply.end, last.panel.StatusColour());
    Count(summary, outcome);
    findings.clear();  // a refused sale has nothing to check, whatever came before it
    if (options.check && last.reply.end != ExchangeEnd::kConnectFailed) {
      findings = CheckReply(last.reply);
      if (!findings.empty()) ++summary.with_findings;
    }
    if (outcome == SaleOutcome::kFailed && options.stop_on_failure) break;
    // Its reader gone or its device full, the output ends the run after the sale under way.
    if (OutputFailed()) break;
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

  const SaleOutcome last_outcome = OutcomeOf(last.reply.end, last.panel.StatusColour());
  const bool connected = last.reply.end != ExchangeEnd::kConnectFailed;
  const std::string end = EndText(last);
  const bool failed = last_outcome == SaleOutcome::kFailed;
  const bool approved = Approved(last_outcome, last.panel);
  if (options.json) {
    // A failed exchange shows only what its reply filled.
    Print(ReplyJson(last.panel, approved, end, failed ? KeysReceived(last.reply) : kAllFields,
                    options.repeat_given ? &summary : nullptr,
                    options.check ? &findings : nullptr));
  } else {
    if (connected) Print(ReplyText(last.panel, approved));
    if (options.repeat_given) Print(RepeatText(summary));
    if (options.check && connected) Print(FindingsText(findings));
  }

  if (last.reply.end != ExchangeEnd::kServiceClosed || last.reply.reset) {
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

}  // namespace cardreader::sale
