// The sale exchange over real loopback sockets against the scripted fake service, once with
// each line connection: QtNetwork (the window's) and Asio (the command line's). Every test runs
// for both, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>

#include "exchange/asio/asio_line_connection.h"
#include "exchange/memory_panel.h"
#include "exchange/qt/tcp_line_connection.h"
#include "exchange/sale_exchange.h"
#include "fake_card_reader.h"
#include "inspection/recording.h"
#include "inspection/wire_recorder.h"
#include "sale_texts.h"

namespace cardreader {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

const std::string kDefaultRequestBytes = kDefaultRequest + "\r\n";

enum class Connection { kQtNetwork, kAsio };

std::unique_ptr<LineConnection> Make(Connection kind) {
  if (kind == Connection::kAsio) return std::make_unique<AsioLineConnection>();
  return std::make_unique<TcpLineConnection>();
}

std::string NameOf(Connection kind) { return kind == Connection::kAsio ? "Asio" : "QtNetwork"; }

const auto kConnections = testing::Values(Connection::kQtNetwork, Connection::kAsio);

// A real connection on a clock that leaps an hour at each read that runs out once the service
// has reached its silence (the script's step `silent_from`): the exchange meets its deadline
// without waiting for it, and never before the service has sent all it was going to.
class LeapingClockConnection final : public LineConnection {
 public:
  LeapingClockConnection(std::unique_ptr<LineConnection> inner, const FakeCardReader& service,
                         int silent_from)
      : inner_(std::move(inner)), service_(service), silent_from_(silent_from) {}

  bool Connect(std::string_view host, std::uint16_t port) override {
    return inner_->Connect(host, port);
  }
  bool WriteLine(std::string_view text) override { return inner_->WriteLine(text); }
  Time Now() const override { return inner_->Now() + leapt_; }
  // Observers hear the wire on the real connection's clock.
  LineConnection& Inner() { return *inner_; }

 protected:
  ReadResult ReceiveLine() override {
    inner_->SetReadTimeout(ReadTimeout());
    ReadResult read = inner_->ReadLine();
    if (read.status == ReadStatus::kTimedOut && silent_from_ > 0 &&
        service_.StepsBegun() >= silent_from_) {
      leapt_ += std::chrono::hours(1);
    }
    return read;
  }

 private:
  std::unique_ptr<LineConnection> inner_;
  const FakeCardReader& service_;
  int silent_from_;
  std::chrono::hours leapt_{0};
};

// Names a row of a table that runs once per connection.
struct ConnectionAndRowName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<std::tuple<Connection, Row>>& info) const {
    return NameOf(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
  }
};

class ExchangeFixture : public testing::Test {
 protected:
  ExchangeFixture() { panel_.SetText(Field::Edt_Port, std::to_string(service_.Port())); }

  virtual Connection Kind() const = 0;

  ExchangeEnd Run(const ExchangeLimits& limits = {}) {
    const std::unique_ptr<LineConnection> connection = Make(Kind());
    return RunSaleExchange(panel_, *connection, limits);
  }

  // The panel as an earlier exchange left it.
  void FillAsBefore() {
    for (Field field : kReplyFields) panel_.SetText(field, "before");
    panel_.SetStatusText("status before");
    panel_.SetStatusColour(Colour::kGreen);
  }

  void ExpectUnchangedFrom(Field first_unchanged) {
    bool reached = false;
    for (Field field : kReplyFields) {
      reached = reached || field == first_unchanged;
      if (reached) {
        EXPECT_EQ(panel_.Text(field), "before") << ControlName(field);
      }
    }
  }

  FakeCardReader service_;
  MemoryPanel panel_;
};

class ExchangeTest : public ExchangeFixture, public testing::WithParamInterface<Connection> {
  Connection Kind() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Connections, ExchangeTest, kConnections,
                         [](const testing::TestParamInfo<Connection>& row) {
                           return NameOf(row.param);
                         });

TEST_P(ExchangeTest, TypicalSaleFillsEveryFieldAndTurnsGreen) {
  service_.Serve({ReadRequest(), Send(TypicalReply()), Close()});
  EXPECT_EQ(Run(), ExchangeEnd::kServiceClosed);

  ASSERT_TRUE(service_.WaitUntilServed(1, 2s));
  EXPECT_EQ(service_.Received(), std::vector<std::string>{std::string(kDefaultRequestBytes)});
  const std::pair<Field, const char*> expected[] = {
      {Field::txtIDReq, "17"},
      {Field::txtSerialTransaction, "000123"},
      {Field::txtTraceNumber, "456789"},
      {Field::txtTerminalNo, "98765432"},
      {Field::txtTransactionDate, "1396/11/12"},
      {Field::txtTransactionTime, "10:25:13"},
      {Field::txtPAN, "603799******7890"},
      {Field::txtBIN, "603799"},
      {Field::txtAccountNo, "0101234567"},
      {Field::txtReasonCode, "0"},
      {Field::txtReturnCode, "100"},
      {Field::txtPcId, "1234"},
  };
  for (const auto& [field, value] : expected)
    EXPECT_EQ(panel_.Text(field), value) << ControlName(field);
  EXPECT_EQ(panel_.StatusText(), kDeviceSuccessText);
  EXPECT_EQ(panel_.StatusColour(), Colour::kGreen);
}

TEST_P(ExchangeTest, RequestBytesOnTheWire) {
  const struct {
    const char* amount;
    std::string wire;
  } cases[] = {
      {"1000", std::string(kDefaultRequestBytes)},
      {"", RequestCarrying("") + "\r\n"},
      {" 1,000 ", RequestCarrying(" 1,000 ") + "\r\n"},
      {"1000\",\"PayerId\":\"999", RequestCarrying(R"(1000\",\"PayerId\":\"999)") + "\r\n"},
  };
  for (const auto& c : cases) {
    service_.Serve({ReadRequest(), Close()});
    panel_.SetText(Field::txtAmount, c.amount);
    Run();
  }
  ASSERT_TRUE(service_.WaitUntilServed(4, 2s));
  const std::vector<std::string> received = service_.Received();
  ASSERT_EQ(received.size(), 4u);
  for (std::size_t i = 0; i < received.size(); ++i)
    EXPECT_EQ(received[i], cases[i].wire) << cases[i].amount;
  EXPECT_EQ(received[0].size(), 86u);
  EXPECT_EQ(received[1].size(), 82u);
}

TEST_P(ExchangeTest, ReturnCodeBeforeReasonCodeReadsTheReasonAsItWas) {
  ClearReplyFields(panel_);
  service_.Serve({ReadRequest(), Send("\"ReturnCode\": 51\n\"ReasonCode\": 109\n"), Close()});
  Run();
  EXPECT_EQ(panel_.Text(Field::txtReasonCode), "109");
  EXPECT_EQ(panel_.StatusText(), "");  // 51 looked up as a device result, reason still empty
  EXPECT_EQ(panel_.StatusColour(), Colour::kRed);

  // The next reply's return code meets the reason code left by this one.
  service_.Serve({ReadRequest(), Send("\"ReturnCode\": 51\n"), Close()});
  Run();
  EXPECT_EQ(panel_.StatusText(), kBank51Text);
  EXPECT_EQ(panel_.StatusColour(), Colour::kBlack);
}

TEST_P(ExchangeTest, WholeObjectOnOneLineFillsEveryKeyWithOneValue) {
  service_.Serve({ReadRequest(),
                  Send(R"({"ReqID": "17","ReasonCode": "0","ReturnCode": "100","PcID": "9"})"
                       "\r\n"),
                  Close()});
  Run();
  const std::string value = "17ReasonCode: 0ReturnCode: 100PcID: 9}";
  for (Field field :
       {Field::txtIDReq, Field::txtReasonCode, Field::txtReturnCode, Field::txtPcId}) {
    EXPECT_EQ(panel_.Text(field), value) << ControlName(field);
  }
  EXPECT_EQ(panel_.Text(Field::txtSerialTransaction), "");
  // The earlier status emptied before the first field, then the status rule once, for the line.
  EXPECT_EQ(panel_.StatusTextWrites(), 2);
  EXPECT_EQ(panel_.StatusColour(), Colour::kRed);
}

TEST_P(ExchangeTest, PortTextsReachTheSamePort) {
  const unsigned port = service_.Port();
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", port);
  const std::string forms[] = {
      "(" + std::to_string(port) + ")",
      std::to_string(port / 1000) + "," + std::to_string(port % 1000 + 1000).substr(1),
      std::string("$") + hex,
      std::string("0x") + hex,
      " " + std::to_string(port) + "\t",
      std::to_string(static_cast<int>(port) - 65536),  // wraps to the same 16 bits
  };
  for (const std::string& form : forms) {
    service_.Serve({ReadRequest(), Send("\"ReqID\": reached\n"), Close()});
    panel_.SetText(Field::Edt_Port, form);
    panel_.SetText(Field::txtIDReq, "");
    EXPECT_EQ(Run(), ExchangeEnd::kServiceClosed) << form;
    EXPECT_EQ(panel_.Text(Field::txtIDReq), "reached") << form;
  }
}

TEST_P(ExchangeTest, NoServiceOrNoPortEndsAtOnceAndChangesNothing) {
  FillAsBefore();
  // The blocking connection learns of a refusal in Connect. The QtNetwork one makes the
  // connection while the request waits, so it learns in Connect or at the first read, as soon
  // as its system tells (Linux: at the read; Windows: at once).
  const bool blocking = GetParam() == Connection::kAsio;
  const std::vector<ExchangeEnd> refused =
      blocking ? std::vector{ExchangeEnd::kConnectFailed}
               : std::vector{ExchangeEnd::kConnectFailed, ExchangeEnd::kConnectionBroken};
  const std::pair<std::string, std::vector<ExchangeEnd>> cases[] = {
      {"0", {ExchangeEnd::kConnectFailed}},     {"", {ExchangeEnd::kConnectFailed}},
      {"65536", {ExchangeEnd::kConnectFailed}}, {"port", {ExchangeEnd::kConnectFailed}},
      {std::to_string(UnusedPort()), refused},
  };
  // One read at most: had the refusal waited for a read to run out, the exchange would end at
  // the pass limit instead.
  const ExchangeLimits one_read{.max_pass = 0};
  for (const auto& [port, ends] : cases) {
    panel_.SetText(Field::Edt_Port, port);
    const ExchangeEnd end = Run(one_read);
    EXPECT_NE(std::find(ends.begin(), ends.end(), end), ends.end())
        << port << ": " << Describe(end);
    ExpectUnchangedFrom(kReplyFields.front());
    EXPECT_EQ(panel_.StatusText(), "status before");
    EXPECT_EQ(panel_.StatusColour(), Colour::kGreen);
  }
  EXPECT_EQ(service_.Connections(), 0);
}

// A hostile or broken service, and what the panel must look like after it.
struct Fault {
  const char* name;
  std::vector<Step> script;
  int silent_from;  // the step (counted from 1) from which the service sends no more; 0: none
  std::optional<ExchangeEnd> end;  // none where the timing decides which failure is seen
  std::vector<std::pair<Field, std::string>> written;    // every other field keeps its value
  std::optional<std::pair<std::string, Colour>> status;  // none: the status stays as it was
};

class FaultTest : public ExchangeFixture,
                  public testing::WithParamInterface<std::tuple<Connection, Fault>> {
  Connection Kind() const override { return std::get<0>(GetParam()); }
};

TEST_P(FaultTest, EndsWithADefinedPanel) {
  const Fault& fault = std::get<1>(GetParam());
  FillAsBefore();
  service_.Serve(fault.script);
  ExchangeLimits limits;
  limits.read_timeout = 50ms;
  limits.max_pass = 200;
  LeapingClockConnection connection(Make(std::get<0>(GetParam())), service_, fault.silent_from);
  const ExchangeEnd end = RunSaleExchange(panel_, connection, limits);
  if (fault.end) {
    EXPECT_EQ(end, *fault.end) << Describe(end);
  }

  for (Field field : kReplyFields) {
    std::string expected = "before";
    for (const auto& [written, value] : fault.written) {
      if (written == field) expected = value;
    }
    EXPECT_EQ(panel_.Text(field), expected) << ControlName(field);
  }
  const auto [text, colour] =
      fault.status.value_or(std::pair{std::string("status before"), Colour::kGreen});
  EXPECT_EQ(panel_.StatusText(), text);
  EXPECT_EQ(panel_.StatusColour(), colour);
}

const std::string kFirstLine = "\"ReqID\": 1\r\n";
const std::string kCutLine = "\"SerialTransaction\": 2";

// A drip that never ends its line: the deadline may come once a few drops are in.
constexpr int kDripStillDripping = 8;
std::vector<Step> DripForever() {
  std::vector<Step> script{ReadRequest(), Send(kFirstLine)};
  for (int i = 0; i < 200; ++i) {
    script.push_back(Send("x"));
    script.push_back(Pause(50ms));
  }
  return script;
}

// What a reply that wrote fields but no return code leaves of the status: no text, the colour
// as it was.
const std::pair<std::string, Colour> kStatusEmptied{std::string(), Colour::kGreen};

INSTANTIATE_TEST_SUITE_P(
    Services, FaultTest,
    testing::Combine(
        kConnections,
        testing::Values(
            Fault{"HangsUpWithoutReading", {Hangup()}, 0, std::nullopt, {}, std::nullopt},
            Fault{"ClosesAfterTheRequest",
                  {ReadRequest(), Close()},
                  0,
                  ExchangeEnd::kServiceClosed,
                  {},
                  std::nullopt},
            Fault{"LastLineWithoutLf",
                  {ReadRequest(), Send(kFirstLine + kCutLine), Close()},
                  0,
                  ExchangeEnd::kServiceClosed,
                  {{Field::txtIDReq, "1"}},
                  kStatusEmptied},
            // The system reports a reset like a close; either way the whole lines count.
            Fault{"ResetMidLine",
                  {ReadRequest(), Send(kFirstLine + kCutLine), Pause(100ms), Reset()},
                  0,
                  std::nullopt,
                  {{Field::txtIDReq, "1"}},
                  kStatusEmptied},
            Fault{"SilentAndOpen",
                  {ReadRequest(), Send(kFirstLine), Hold()},
                  3,
                  ExchangeEnd::kDeadline,
                  {{Field::txtIDReq, "1"}},
                  kStatusEmptied},
            Fault{"HalfLineThenSilence",
                  {ReadRequest(), Send(kFirstLine + kCutLine), Hold()},
                  3,
                  ExchangeEnd::kDeadline,
                  {{Field::txtIDReq, "1"}},
                  kStatusEmptied},
            Fault{"SlowDripWithoutEnd",
                  DripForever(),
                  kDripStillDripping,
                  ExchangeEnd::kDeadline,
                  {{Field::txtIDReq, "1"}},
                  kStatusEmptied},
            Fault{"FloodOfLines",
                  {ReadRequest(), Send(kFirstLine), Repeat("\"Other\": 1\n", 100000)},
                  0,
                  ExchangeEnd::kPassLimit,
                  {{Field::txtIDReq, "1"}},
                  kStatusEmptied},
            Fault{"EndlessLineWithoutLf",
                  {ReadRequest(), Send(kFirstLine), Repeat(std::string(4096, 'x'), 100000)},
                  0,
                  ExchangeEnd::kLineTooLong,
                  {{Field::txtIDReq, "1"}},
                  kStatusEmptied},
            Fault{"NulBytesStayInsideAValue",
                  {ReadRequest(), Send(std::string("\0\"ReqID\": 1\0 2\0\n", 16)), Close()},
                  0,
                  ExchangeEnd::kServiceClosed,
                  {{Field::txtIDReq, std::string("1\0 2", 4)}},
                  kStatusEmptied},
            Fault{"InvalidUtf8BecomesReplacementCharacters",
                  {ReadRequest(), Send("\"ReqID\": a\xFF\xC0\x80\n"), Close()},
                  0,
                  ExchangeEnd::kServiceClosed,
                  {{Field::txtIDReq, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
                  kStatusEmptied},
            Fault{"LoneCrDoesNotEndALine",
                  {ReadRequest(), Send("\"ReqID\": 1\r\"PcID\": 2\n"), Close()},
                  0,
                  ExchangeEnd::kServiceClosed,
                  {{Field::txtIDReq, "1\rPcID: 2"}, {Field::txtPcId, "1\rPcID: 2"}},
                  kStatusEmptied},
            Fault{"BlankAndTabLinesChangeNothing",
                  {ReadRequest(), Send("   \n\t\t\n \t \r\n\n"), Close()},
                  0,
                  ExchangeEnd::kServiceClosed,
                  {},
                  std::nullopt},
            Fault{"KeysInTheWrongCaseMatchNothing",
                  {ReadRequest(), Send("\"reqid\": 1\n\"Pan\": 2\n\"returncode\": 100\n"), Close()},
                  0,
                  ExchangeEnd::kServiceClosed,
                  {},
                  std::nullopt},
            Fault{"EveryReturnCodeLineSetsTheStatusAgain",
                  {ReadRequest(), Send("\"ReturnCode\": 100\n\"ReturnCode\": 51\n"), Close()},
                  0,
                  ExchangeEnd::kServiceClosed,
                  {{Field::txtReturnCode, "51"}},
                  std::pair{std::string(), Colour::kRed}})),
    ConnectionAndRowName());

TEST_P(ExchangeTest, ConnectionTakesNumericAddressesOnly) {
  // No name is ever looked up: a host name fails before any traffic.
  for (const char* host : {"localhost", "", "example.invalid", "card-reader"}) {
    EXPECT_FALSE(Make(GetParam())->Connect(host, service_.Port())) << host;
  }
  EXPECT_EQ(service_.Connections(), 0);
}

struct LongLine {
  const char* name;
  std::size_t bytes_before_lf;  // CR included
  bool with_cr;
  ExchangeEnd end;
};

class LongLineTest : public ExchangeFixture,
                     public testing::WithParamInterface<std::tuple<Connection, LongLine>> {
  Connection Kind() const override { return std::get<0>(GetParam()); }
};

TEST_P(LongLineTest, LimitIsOnBytesBeforeTheLf) {
  const LongLine& c = std::get<1>(GetParam());
  const std::string key = "\"ReqID\": ";
  const std::size_t value_bytes = c.bytes_before_lf - key.size() - (c.with_cr ? 1 : 0);
  const std::string value(value_bytes, '7');
  service_.Serve({ReadRequest(), Send(key + value + (c.with_cr ? "\r\n" : "\n")),
                  Send("\"PcID\": after\n"), Close()});
  EXPECT_EQ(Run(), c.end);
  const bool read = c.end == ExchangeEnd::kServiceClosed;
  EXPECT_TRUE(panel_.Text(Field::txtIDReq) == (read ? value : ""));
  EXPECT_EQ(panel_.Text(Field::txtPcId), read ? "after" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Boundary, LongLineTest,
    testing::Combine(
        kConnections,
        testing::Values(LongLine{"Exactly16384", 16384, false, ExchangeEnd::kServiceClosed},
                        LongLine{"Exactly16384WithCr", 16384, true, ExchangeEnd::kServiceClosed},
                        LongLine{"Over16384", 16385, false, ExchangeEnd::kLineTooLong},
                        LongLine{"Over16384ByTheCr", 16385, true, ExchangeEnd::kLineTooLong})),
    ConnectionAndRowName());

TEST_P(ExchangeTest, CloseHandsOverTheDroppedPieceForDiagnosis) {
  service_.Serve({ReadRequest(), Send("\"ReqID\": 1\r\n}"), Close()});
  const std::unique_ptr<LineConnection> connection = Make(GetParam());
  ASSERT_TRUE(connection->Connect("127.0.0.1", service_.Port()));
  ASSERT_TRUE(connection->WriteLine("sale"));
  const ReadResult line = connection->ReadLine();
  EXPECT_EQ(line.status, ReadStatus::kLine);
  EXPECT_EQ(line.bytes, "\"ReqID\": 1");
  const ReadResult end = connection->ReadLine();
  EXPECT_EQ(end.status, ReadStatus::kClosed);
  EXPECT_EQ(end.bytes, "}");
}

// What a trace shows: how each line ended, and whether the service closed or reset. Only the
// blocking connection, which the command line uses, is asked to tell a reset from a close.
TEST_P(ExchangeTest, LinesTellTheirEndingAndTheEndTellsAReset) {
  for (const bool reset : {false, true}) {
    service_.Serve(
        {ReadRequest(), Send("\"A\": 1\r\n\"B\": 2\n"), Pause(50ms), reset ? Reset() : Close()});
    const std::unique_ptr<LineConnection> connection = Make(GetParam());
    ASSERT_TRUE(connection->Connect("127.0.0.1", service_.Port()));
    ASSERT_TRUE(connection->WriteLine("sale"));
    const ReadResult first = connection->ReadLine();
    const ReadResult second = connection->ReadLine();
    EXPECT_TRUE(first.status == ReadStatus::kLine && first.crlf);
    EXPECT_TRUE(second.status == ReadStatus::kLine && !second.crlf);
    const ReadResult end = connection->ReadLine();
    EXPECT_EQ(end.status, ReadStatus::kClosed) << reset;
    if (GetParam() == Connection::kAsio || !reset) {
      EXPECT_EQ(end.reset, reset);
      EXPECT_EQ(end.unread_bytes_may_be_lost, reset && kResetMayDiscardUnreadBytes);
    }
  }
}

// A service that resets right after its reply: every line arrives, at once (Wine may report
// neither the reply nor the reset), however the system tells the end.
TEST_P(ExchangeTest, AResetRightAfterTheReplyCostsNoLine) {
  for (int run = 0; run < 20; ++run) {
    service_.Serve({ReadRequest(), Send(TypicalReply()), Reset()});
    const std::unique_ptr<LineConnection> connection = Make(GetParam());
    ASSERT_TRUE(connection->Connect("127.0.0.1", service_.Port()));
    ASSERT_TRUE(connection->WriteLine("sale"));
    // A read that waited for its timeout instead of the end shows as timed out, not closed.
    connection->SetReadTimeout(30s);
    std::size_t lines = 0;
    ReadResult read;
    while ((read = connection->ReadLine()).status == ReadStatus::kLine) ++lines;
    EXPECT_EQ(lines, 14u) << run;
    EXPECT_EQ(read.status, ReadStatus::kClosed) << run;
    EXPECT_EQ(read.unread_bytes_may_be_lost, read.reset && kResetMayDiscardUnreadBytes) << run;
  }
}

// The earlier reply's fields stay where the failed one wrote none; its verdict does not stand
// beside the new request id.
TEST_P(ExchangeTest, FailedExchangeLeavesTheOneBeforeButNotItsVerdict) {
  service_.Serve({ReadRequest(), Send(TypicalReply()), Close()});
  Run();
  service_.Serve({ReadRequest(), Send("\"ReqID\": 99\n\"ReturnCode\": 1"), Reset()});
  Run();
  EXPECT_EQ(panel_.Text(Field::txtIDReq), "99");
  EXPECT_EQ(panel_.Text(Field::txtReturnCode), "100");
  EXPECT_EQ(panel_.StatusText(), "");
  EXPECT_EQ(panel_.StatusColour(), Colour::kGreen);
}

TEST_P(ExchangeTest, SlowDripAssemblesALineAcrossReads) {
  std::vector<Step> script{ReadRequest()};
  for (char c : std::string("\"ReqID\": 42\n")) {
    script.push_back(Send(std::string(1, c)));
    script.push_back(Pause(30ms));
  }
  script.push_back(Close());
  service_.Serve(script);
  ExchangeLimits limits;
  limits.read_timeout = 50ms;  // several reads run out while the line is still coming
  EXPECT_EQ(Run(limits), ExchangeEnd::kServiceClosed);
  EXPECT_EQ(panel_.Text(Field::txtIDReq), "42");
}

// What a connection tells its observers, as the command line records it: the request, each
// piece as it arrived with the pause before it, and the end; a connection the exchange gave up on
// ends open, when it gave up. QtNetwork says a reset as a close.
TEST_P(ExchangeTest, TellsObserversThePiecesPausesAndTheEnd) {
  const ReplyEnd reset = GetParam() == Connection::kAsio ? ReplyEnd::kReset : ReplyEnd::kClosed;
  const struct {
    std::vector<Step> script;
    int silent_from;
    ExchangeEnd exchange_end;
    ReplyEnd end;
  } cases[] = {
      {{ReadRequest(), Send("\"ReqID\": 1\r\n\"Ret"), Pause(150ms), Send("urnCode\": 100\r\n"),
        Pause(100ms), Reset()},
       0,
       ExchangeEnd::kServiceClosed,
       reset},
      {{ReadRequest(), Send("\"ReqID\": 1\r\n\"Ret"), Pause(150ms), Send("urnCode\": 100\r\n"),
        Pause(100ms), Hold()},
       6,
       ExchangeEnd::kDeadline,
       ReplyEnd::kOpen},
  };
  for (const auto& c : cases) {
    service_.Serve(c.script);
    LeapingClockConnection connection(Make(GetParam()), service_, c.silent_from);
    WireRecorder wire;
    connection.Inner().AddWireObserver(wire);
    ExchangeLimits limits;
    limits.read_timeout = 50ms;
    EXPECT_EQ(RunSaleExchange(panel_, connection, limits), c.exchange_end);
    if (c.end == ReplyEnd::kOpen) service_.Release();
    const Recording recording =
        wire.Finish(std::string(Describe(c.exchange_end)), connection.Inner().Now());
    EXPECT_EQ(recording.request, kDefaultRequest);
    ASSERT_EQ(recording.pieces.size(), 2u);
    EXPECT_EQ(recording.pieces[0].bytes, "\"ReqID\": 1\r\n\"Ret");
    EXPECT_EQ(recording.pieces[1].bytes, "urnCode\": 100\r\n");
    EXPECT_GE(recording.pieces[1].pause, 140ms);
    EXPECT_EQ(recording.end, Recorded(c.end));
    // Closed, reset: after the service's pause; open: when the exchange gave up, after it.
    EXPECT_GE(recording.end_pause, 90ms);
    EXPECT_EQ(recording.exchange_end, Describe(c.exchange_end));
  }
}

}  // namespace
}  // namespace cardreader
