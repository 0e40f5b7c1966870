// The sale exchange's loop, driven through an in-memory connection.
#include <gtest/gtest.h>

#include "exchange/memory_panel.h"
#include "exchange/sale_exchange.h"
#include "results/result_messages.h"
#include "scripted_connection.h"

namespace cardreader {
namespace {

// Checks how RunSaleExchange turns reply lines into panel fields and a status, and which
// ExchangeEnd it reports. Each test prepares a panel, scripts what successive reads give, runs the
// exchange, then inspects the panel or what the connection recorded, such as the port, the bytes
// written and the number of reads. Once the scripted results run out, a fallback result answers
// further reads, which is how endless and silent services are played. The request below is
// compared byte for byte, so its uneven blanks count.
constexpr std::string_view kDefaultRequest =
    R"({"ServiceCode" :"1","Amount":"1000","PayerId":"108","PcID":"1234","MerchantMsg":""} )";

TEST(SaleExchangeLoopTest, FillsFieldsInTheOrderTheLinesCome) {
  MemoryPanel panel;
  // Brackets and thousands comma are not part of the number, so this text dials port 1024.
  panel.SetText(Field::Edt_Port, "(1,024)");
  // The timed-out read in the middle must not end the exchange: the return code comes after it and
  // still has to reach the panel.
  ScriptedConnection connection({Line("{"),
                                 Line(R"(  "ReqID": "17",)"),
                                 {ReadStatus::kTimedOut, {}},
                                 Line(R"("ReasonCode": 0,)"),
                                 Line(R"("ReturnCode": 100)"),
                                 Line("}")});
  EXPECT_EQ(RunSaleExchange(panel, connection), ExchangeEnd::kServiceClosed);
  EXPECT_EQ(connection.host_, "127.0.0.1");
  EXPECT_EQ(connection.port_, 1024);
  EXPECT_EQ(connection.written_, kDefaultRequest);
  EXPECT_EQ(panel.Text(Field::txtIDReq), "17");
  EXPECT_EQ(panel.Text(Field::txtReturnCode), "100");
  EXPECT_EQ(panel.StatusColour(), Colour::kGreen);
  // Fatal on purpose, since front() on an empty container is undefined.
  ASSERT_FALSE(connection.timeouts_.empty());
  EXPECT_EQ(connection.timeouts_.front(), std::chrono::milliseconds(5000));
}

TEST(SaleExchangeLoopTest, EveryKeyInALineGetsTheSameValueAndPanIsMasked) {
  MemoryPanel panel;
  // The key holds both names, so this one line fills both fields. In the card-number field 16
  // digits keep the first 6 and last 4, with six asterisks between.
  ScriptedConnection connection({Line(R"("PAN_BIN": "6037991234567890")")});
  RunSaleExchange(panel, connection);
  EXPECT_EQ(panel.Text(Field::txtPAN), "603799******7890");
  EXPECT_EQ(panel.Text(Field::txtBIN), "6037991234567890");

  // Whatever else the value holds, no card number shows in the card-number field.
  ScriptedConnection composite({Line(R"("PAN": "6037991234567890 debit")")});
  RunSaleExchange(panel, composite);
  EXPECT_EQ(panel.Text(Field::txtPAN), "603799******7890 debit");
}

// Only the low 16 bits of the number are kept, so 65536 becomes port 0. The exchange then ends
// before it writes the request or reads the scripted line.
TEST(SaleExchangeLoopTest, PortZeroNeverReads) {
  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, "65536");
  ScriptedConnection connection({Line(R"("ReqID": 1)")});
  EXPECT_EQ(RunSaleExchange(panel, connection), ExchangeEnd::kConnectFailed);
  EXPECT_EQ(connection.reads_made_, 0);
  EXPECT_EQ(connection.written_, "");
}

// With nothing scripted, the fallback line answers each read, so only the counter can stop the
// loop. The limit is checked after a read: the pass that exceeds 5000 has already made its own,
// hence 5001.
TEST(SaleExchangeLoopTest, PassCounterBoundsAnEndlessReply) {
  MemoryPanel panel;
  ScriptedConnection connection({}, Line(R"("ReqID": 9)"));
  ExchangeLimits limits;
  limits.max_pass = 5000;
  EXPECT_EQ(RunSaleExchange(panel, connection, limits), ExchangeEnd::kPassLimit);
  EXPECT_EQ(connection.reads_made_, 5001);
  EXPECT_EQ(panel.Text(Field::txtIDReq), "9");
}

TEST(SaleExchangeLoopTest, DeadlineBoundsASilentService) {
  MemoryPanel panel;
  ScriptedConnection connection({}, {ReadStatus::kTimedOut, {}});
  ExchangeLimits limits;
  // A bound of zero has passed before the first pass, and the deadline is looked at ahead of the
  // read, so no read is made.
  limits.deadline = std::chrono::milliseconds(0);
  EXPECT_EQ(RunSaleExchange(panel, connection, limits), ExchangeEnd::kDeadline);
  EXPECT_EQ(connection.reads_made_, 0);
}

TEST(SaleExchangeLoopTest, FailuresEndSilentlyAndKeepWhatWasWritten) {
  const struct {
    ReadStatus status;
    ExchangeEnd end;
  } cases[] = {
      {ReadStatus::kBroken, ExchangeEnd::kConnectionBroken},
      {ReadStatus::kTooLong, ExchangeEnd::kLineTooLong},
      {ReadStatus::kClosed, ExchangeEnd::kServiceClosed},
  };
  for (const auto& c : cases) {
    MemoryPanel panel;
    panel.SetText(Field::txtPcId, "earlier");
    panel.SetStatusText("earlier status");
    panel.SetStatusColour(Colour::kGreen);
    // The last line is there to be left unread: had the loop gone on past the failed read, txtPcId
    // would no longer hold "earlier".
    ScriptedConnection connection({Line(R"("ReqID": 5,)"), {c.status, {}}, Line(R"("PcID": 6)")});
    EXPECT_EQ(RunSaleExchange(panel, connection), c.end);
    EXPECT_EQ(panel.Text(Field::txtIDReq), "5");
    EXPECT_EQ(panel.Text(Field::txtPcId), "earlier");
    // The earlier verdict does not stand beside this reply's request id; its colour stays, as
    // after a clear.
    EXPECT_EQ(panel.StatusText(), "");
    EXPECT_EQ(panel.StatusColour(), Colour::kGreen);
  }
}

// The status text is emptied exactly when the reply wrote a field and set no status, however
// the exchange ends; an exchange that changed nothing leaves the earlier status as it was.
TEST(SaleExchangeLoopTest, AnEarlierStatusStaysOnlyWhereNothingNewStandsBesideIt) {
  using namespace std::chrono_literals;
  const ReadResult request_id = Line(R"("ReqID": 5,)");
  const ReadResult closed{ReadStatus::kClosed, {}};
  const ReadResult broken{ReadStatus::kBroken, {}};
  const ReadResult timed_out{ReadStatus::kTimedOut, {}};
  const struct {
    const char* name;
    std::deque<ReadResult> reads;
    // What each read gives once `reads` is used up.
    ReadResult after;
    std::string port;
    int max_pass;
    ExchangeEnd end;
    bool status_kept;
  } cases[] = {
      {"refused", {request_id}, closed, "0", 5000, ExchangeEnd::kConnectFailed, true},
      {"closed with no key", {Line("}")}, closed, "1024", 5000, ExchangeEnd::kServiceClosed, true},
      {"broken before any line", {}, broken, "1024", 5000, ExchangeEnd::kConnectionBroken, true},
      {"pass limit after a field", {}, request_id, "1024", 1, ExchangeEnd::kPassLimit, false},
      {"time bound after a field",
       {request_id},
       timed_out,
       "1024",
       5000,
       ExchangeEnd::kDeadline,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPanel panel;
    panel.SetText(Field::Edt_Port, c.port);
    panel.SetStatusText("earlier status");
    panel.SetStatusColour(Colour::kGreen);
    ScriptedConnection connection(c.reads, c.after);
    ExchangeLimits limits;
    limits.max_pass = c.max_pass;
    // With a second gone per look, two passes fit in this bound. The time-bound case stores its
    // field in the first, times out in the second and is stopped at the third. The other cases end
    // by their second pass, the pass limit of 1 included, so the deadline cannot end them first.
    limits.deadline = 2500ms;
    // Each look at the connection's clock finds a second gone, so the third pass is past the
    // bound.
    LineConnection::Time clock{};
    connection.clock_ = [&clock] { return clock += 1s; };
    EXPECT_EQ(RunSaleExchange(panel, connection, limits), c.end);
    EXPECT_EQ(panel.StatusText(), c.status_kept ? "earlier status" : "");
    EXPECT_EQ(panel.StatusColour(), Colour::kGreen);
  }

  // A return code that came sets the status, which a later failure leaves as it is.
  MemoryPanel panel;
  panel.SetStatusText("earlier status");
  // The request id is written after the return code, yet the status stays: what counts is whether
  // this reply set one, not which line came last.
  ScriptedConnection connection({Line(R"("ReturnCode": 104)"), request_id}, broken);
  EXPECT_EQ(RunSaleExchange(panel, connection), ExchangeEnd::kConnectionBroken);
  EXPECT_EQ(panel.StatusText(), DeviceResultMessage(104));
  EXPECT_EQ(panel.StatusColour(), Colour::kRed);
}

TEST(SaleExchangeLoopTest, AnExceptionEndsTheExchangeWithoutEscaping) {
  MemoryPanel panel;
  ScriptedConnection connection({});
  connection.throw_on_read_ = true;
  // The error argument may be left out; the end reported is the same.
  EXPECT_EQ(RunSaleExchange(panel, connection), ExchangeEnd::kConnectionBroken);
  // Its reason stays, for whoever reports how the exchange ended; controls escaped there.
  std::string error;
  EXPECT_EQ(RunSaleExchange(panel, connection, {}, &error), ExchangeEnd::kConnectionBroken);
  EXPECT_EQ(Describe(ExchangeEnd::kConnectionBroken, error),
            "the connection broke: connection failed");
  // The escape character must come out as the four printable characters \x1B; sent raw to a
  // terminal, this sequence would clear the screen.
  EXPECT_EQ(Describe(ExchangeEnd::kConnectionBroken, "reset\x1B[2J"),
            "the connection broke: reset\\x1B[2J");
  EXPECT_EQ(Describe(ExchangeEnd::kServiceClosed, ""), "the service closed the connection");
}

// A panel that fails as a window whose controls are gone would: on reading or on writing.
class FailingPanel final : public ResponsePanel {
 public:
  // True makes Text throw as well; the setters throw either way.
  explicit FailingPanel(bool fail_reads) : fail_reads_(fail_reads) {}
  std::string Text(Field field) const override {
    if (fail_reads_) throw std::runtime_error("panel gone");
    return inner_.Text(field);
  }
  void SetText(Field, std::string_view) override { throw std::runtime_error("panel gone"); }
  void SetStatusText(std::string_view) override { throw std::runtime_error("panel gone"); }
  void SetStatusColour(Colour) override { throw std::runtime_error("panel gone"); }

 private:
  bool fail_reads_;
  // Never written to, as the setters throw first, so reads give a fresh panel's texts. Those are
  // enough for the exchange to connect and start reading.
  MemoryPanel inner_;
};

// The end must tell which side threw. A panel that cannot be read fails before the connection is
// used, and one that cannot be written fails only when a line has a value to store.
TEST(SaleExchangeLoopTest, APanelFailureIsNotAConnectionFailure) {
  FailingPanel unreadable(true);
  ScriptedConnection never_used({Line(R"("ReqID": 5,)")});
  EXPECT_EQ(RunSaleExchange(unreadable, never_used), ExchangeEnd::kPanelFailed);
  EXPECT_EQ(never_used.port_, 0);  // nothing was dialled
  EXPECT_EQ(never_used.reads_made_, 0);

  FailingPanel unwritable(false);
  // The brace has no key and so touches no field. The second line is the first to call a setter,
  // which makes two reads and leaves the third line unread.
  ScriptedConnection connection({Line("{"), Line(R"("ReqID": 5,)"), Line(R"("PcID": 6)")});
  std::string error;
  EXPECT_EQ(RunSaleExchange(unwritable, connection, {}, &error), ExchangeEnd::kPanelFailed);
  EXPECT_EQ(connection.reads_made_, 2);  // ends at the first line it cannot store
  EXPECT_EQ(error, "panel gone");
}

}  // namespace
}  // namespace cardreader
