// The simulator's service answering real exchanges over loopback.
#include <gtest/gtest.h>

#include "exchange/memory_panel.h"
#include "exchange/qt/tcp_line_connection.h"
#include "exchange/sale_exchange.h"
#include "exchange/sale_request.h"
#include "inspection/replay_connection.h"
#include "inspection/reply_check.h"
#include "param_name.h"
#include "results/result_messages.h"
#include "tools/cardreader-sim/sim_service.h"

namespace cardreader {
namespace {

// One sale: the outcome as command-line text, the amount typed into the panel, and the reason,
// return code and status colour the panel must show afterwards.
struct SimCase {
  const char* name;
  const char* outcome;
  const char* amount;
  const char* reason;
  const char* ret;
  Colour colour;
};

class SimExchangeTest : public testing::TestWithParam<SimCase> {};

TEST_P(SimExchangeTest, AnswersASaleAsTheServiceWould) {
  const SimCase& c = GetParam();
  sim::SimulatedService service(*sim::ParseOutcome(c.outcome));
  // Port 0 lets the system pick a free port, so runs do not collide; the panel is then given the
  // port actually bound.
  ASSERT_TRUE(service.Listen(0));
  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, std::to_string(service.Port()));
  panel.SetText(Field::txtAmount, c.amount);
  TcpLineConnection connection;
  EXPECT_EQ(RunSaleExchange(panel, connection), ExchangeEnd::kServiceClosed);

  EXPECT_EQ(panel.Text(Field::txtIDReq), "1");
  EXPECT_EQ(panel.Text(Field::txtReasonCode), c.reason);
  EXPECT_EQ(panel.Text(Field::txtReturnCode), c.ret);
  // The panel holds the card number masked, with the first six and last four digits kept.
  EXPECT_EQ(panel.Text(Field::txtPAN), "603799******1001");
  EXPECT_EQ(panel.Text(Field::txtPcId), "1234");
  EXPECT_EQ(panel.StatusColour(), c.colour);
  // Only the length of the time is checked, as its value may differ from run to run.
  EXPECT_EQ(panel.Text(Field::txtTransactionTime).size(), 8u);
}

// An unusable amount overrides the outcome: "approved" with an empty amount or "1,000" still gives
// 104. In the injection case the quotes must stay inside the amount, which is then not all digits
// and gets 104; if they broke out, Amount would read as a plain 1000 and that refusal would not
// come.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SimExchangeTest,
    testing::Values(SimCase{"Approved", "approved", "1000", "0", "100", Colour::kGreen},
                    SimCase{"CardNotSwiped", "device:124", "1000", "124", "124", Colour::kRed},
                    SimCase{"InsufficientFunds", "bank:51", "1000", "109", "51", Colour::kBlack},
                    SimCase{"EmptyAmount", "approved", "", "104", "104", Colour::kRed},
                    SimCase{"AmountNotANumber", "approved", "1,000", "104", "104", Colour::kRed},
                    SimCase{"InjectedMembersStayInTheAmount", "approved",
                            "1000\",\"ServiceCode\":\"2", "104", "104", Colour::kRed}),
    ParamName());

struct FlawCase {
  const char* name;
  const char* outcome;
  std::vector<std::string> findings;  // a part of each finding the reply check reports
};

class SimFlawTest : public testing::TestWithParam<FlawCase> {};

// Runs a sale against a service with one flaw, records the bytes off the wire and passes them to
// the reply check. The findings must match in number and order, so an extra finding fails the case
// as a missing one does.
TEST_P(SimFlawTest, EachFlawIsWhatTheReplyCheckFinds) {
  const FlawCase& c = GetParam();
  sim::Outcome outcome = *sim::ParseOutcome(c.outcome);
  // The hold must outlast the 200 ms read timeout set below, or "late-close" would close before a
  // read timed out and leave nothing to find. At 600 ms the close still comes, so the exchange
  // ends as closed by the service.
  outcome.hold_open = std::chrono::milliseconds(600);
  sim::SimulatedService service(outcome);
  ASSERT_TRUE(service.Listen(0));
  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, std::to_string(service.Port()));
  TcpLineConnection socket;
  ReceivedReply reply;
  // Attached before the exchange starts, so that the reply is recorded from its first byte.
  socket.AddWireObserver(reply);
  LineConnection& connection = socket;
  ExchangeLimits limits;
  limits.read_timeout = std::chrono::milliseconds(200);
  reply.end = RunSaleExchange(panel, connection, limits);
  EXPECT_EQ(reply.end, ExchangeEnd::kServiceClosed);

  const std::vector<Finding> findings = CheckReply(reply);
  std::string all;
  for (const Finding& f : findings) all += f.text + "\n";
  // The count is asserted first because the loop indexes the expected findings by the position of
  // the actual ones.
  ASSERT_EQ(findings.size(), c.findings.size()) << all;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    EXPECT_NE(findings[i].text.find(c.findings[i]), std::string::npos) << all;
  }
}

// "no-blank" spoils all twelve members of the reply, hence twelve equal findings. "cut-last-line"
// gives two from one flaw: the last line lacks its line end and is dropped, and PcID, which stood
// on it, is then named by no line.
INSTANTIATE_TEST_SUITE_P(
    Flaws, SimFlawTest,
    testing::Values(
        FlawCase{"Approved", "approved", {}},
        FlawCase{"NoBlank", "no-blank", std::vector<std::string>(12, "no blank after the colon")},
        FlawCase{"CommasInValue", "commas-in-value", {R"("0101,234,567" shows as "0101234567")"}},
        FlawCase{"ReturnFirst", "return-first", {"ReturnCode comes before ReasonCode"}},
        FlawCase{"CutLastLine",
                 "cut-last-line",
                 {"no line names PcID", R"(no line end and is dropped: ""PcID": "1234"}")"}},
        FlawCase{"LateClose", "late-close", {"no close within the read timeout (200 ms)"}}),
    ParamName());

TEST(SimExchangeTest, AnswersOneRequestAConnectionThenCloses) {
  // A reply that keeps the connection open a while, so that a second request could be answered.
  sim::Outcome outcome = *sim::ParseOutcome("late-close");
  outcome.hold_open = std::chrono::milliseconds(600);
  sim::SimulatedService service(outcome);
  ASSERT_TRUE(service.Listen(0));
  TcpLineConnection connection;
  ASSERT_TRUE(connection.Connect("127.0.0.1", service.Port()));
  int replies = 0;
  // Reads lines until the given status comes, counting replies by their ReqID line. Any other
  // status that is not a line fails the test, but the assertion leaves only this lambda, not the
  // test body.
  const auto read_until = [&](ReadStatus end) {
    for (ReadResult line = connection.ReadLine(); line.status != end;
         line = connection.ReadLine()) {
      ASSERT_EQ(line.status, ReadStatus::kLine);
      if (line.bytes.find("\"ReqID\"") != std::string::npos) ++replies;
    }
  };
  // Shorter than the 600 ms hold, so the silence after the first reply shows as a timeout while
  // the connection is still open, leaving time to send a second request.
  connection.SetReadTimeout(std::chrono::milliseconds(150));
  ASSERT_TRUE(connection.WriteLine(SaleRequestLine("1000")));
  read_until(ReadStatus::kTimedOut);  // the first reply, whole
  ASSERT_TRUE(connection.WriteLine(SaleRequestLine("2000")));
  // Now longer than the hold, so the next read waits for the close instead of timing out first.
  connection.SetReadTimeout(std::chrono::milliseconds(5000));
  read_until(ReadStatus::kClosed);
  EXPECT_EQ(replies, 1);
}

// A recording played to the window's own connection reads as the recording itself does, for
// every way a service ends (played 20 times as fast, to keep it short).
TEST(SimReplayTest, TheWindowsConnectionSeesWhatWasRecorded) {
  using namespace std::chrono_literals;
  // The first piece stops inside the key "ReasonCode", so the reader must join a line across the
  // pause. The last line has no line end and holds \xFF, a byte that is never valid in UTF-8.
  const std::deque<ReplyPiece> pieces{
      {0ms, "{\r\n\"ReqID\": \"7\",\r\n\"PAN\": \"6037990000017893\",\r\n\"Reas"},
      {2000ms, "onCode\": \"109\",\r\n\"ReturnCode\": \"51\"\r\n\xFF}"}};
  for (const RecordedEnd end :
       {RecordedEnd::kClosed, RecordedEnd::kReset, RecordedEnd::kBroken, RecordedEnd::kOpen}) {
    Recording recording;
    recording.pieces = pieces;
    recording.end = end;
    recording.end_pause = 100ms;
    ExchangeLimits limits;
    // An open ending never closes, so only this deadline ends that exchange. It is kept above the
    // 2.1 s of pauses in the recording, because the replay connection below is given the pieces
    // without the speed-up.
    limits.deadline = 3s;

    sim::SimulatedService service(sim::Replay{recording, 20});  // the 2 s pause in 100 ms
    ASSERT_TRUE(service.Listen(0));
    MemoryPanel live;
    live.SetText(Field::Edt_Port, std::to_string(service.Port()));
    TcpLineConnection socket;
    const ExchangeEnd live_end = RunSaleExchange(live, socket, limits);

    MemoryPanel replayed;
    // The same recording read without a socket gives the reference that the live panel is compared
    // with.
    ReplayConnection replay(recording.pieces, recording.end, recording.end_pause);
    const ExchangeEnd replayed_end = RunSaleExchange(replayed, replay, limits);

    const int kind = static_cast<int>(end);
    EXPECT_EQ(live_end,
              end == RecordedEnd::kOpen ? ExchangeEnd::kDeadline : ExchangeEnd::kServiceClosed)
        << kind;
    // A broken connection is played as a reset, which the exchange reads as a close.
    if (end != RecordedEnd::kBroken) {
      EXPECT_EQ(live_end, replayed_end) << kind;
    }
    // Compares the field of each known reply key, including those this short reply does not carry,
    // which must come out alike on both panels.
    for (const ReplyKey& key : kReplyKeys) {
      EXPECT_EQ(live.Text(key.field), replayed.Text(key.field)) << key.key << " " << kind;
    }
    EXPECT_EQ(live.StatusText(), replayed.StatusText()) << kind;
    // Equal panels could both be wrong, so the masked number is also checked against a fixed text:
    // 6037990000017893 keeps 603799 and 7893.
    EXPECT_EQ(live.Text(Field::txtPAN), "603799******7893");
  }
}

}  // namespace
}  // namespace cardreader
