// The sale exchange's pure pieces and its loop, driven through an in-memory connection.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "exchange/memory_panel.h"
#include "exchange/sale_exchange.h"
#include "results/result_messages.h"

namespace cardreader {
namespace {

// Compared byte for byte, so the blank before the first colon and the one after the closing brace
// count. It is 84 bytes long, without a line end.
constexpr std::string_view kDefaultRequest =
    R"({"ServiceCode" :"1","Amount":"1000","PayerId":"108","PcID":"1234","MerchantMsg":""} )";

// The whole request line whose Amount member holds `in_quotes`, exactly.
std::string RequestCarrying(std::string_view in_quotes) {
  return std::string(R"({"ServiceCode" :"1","Amount":")") + std::string(in_quotes) +
         R"(","PayerId":"108","PcID":"1234","MerchantMsg":""} )";
}

TEST(SaleRequestLineTest, OrdinaryAmountsGoOutAsTyped) {
  EXPECT_EQ(SaleRequestLine("1000"), kDefaultRequest);
  EXPECT_EQ(SaleRequestLine("1000").size() + 2, 86u);  // with CR LF
  // Four bytes fewer than for "1000": an empty amount still sends the Amount member, with nothing
  // between its quotes.
  EXPECT_EQ(SaleRequestLine("").size() + 2, 82u);
  const struct {
    const char* amount;
    const char* in_quotes;
  } cases[] = {
      {"1,000", "1,000"}, {" 1000 ", " 1000 "}, {"", ""}, {"abc", "abc"}, {"\x7f", "\x7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(SaleRequestLine(c.amount), RequestCarrying(c.in_quotes));
}

TEST(SaleRequestLineTest, TypedTextCannotChangeTheRequest) {
  const struct {
    // A std::string and not a C string, because one row holds a zero byte, which would end a C
    // string at once.
    std::string amount;
    std::string in_quotes;
  } cases[] = {
      {R"(1000","PayerId":"999)", R"(1000\",\"PayerId\":\"999)"},  // member injection
      {R"(\)", R"(\\)"},
      {"1\r\n2", R"(1\u000D\u000A2)"},  // a line break would end the request early
      {std::string("\0", 1), R"(\u0000)"},
      {"\t", R"(\u0009)"},
  };
  for (const auto& c : cases) {
    const std::string line = SaleRequestLine(c.amount);
    EXPECT_EQ(line, RequestCarrying(c.in_quotes)) << c.amount;
    for (char ch : line) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << c.amount;  // printable ASCII
  }
}

TEST(SaleRequestLineTest, NonAsciiBecomesAscii) {
  // A digit of either script becomes its ASCII digit. Other characters outside ASCII become one
  // question mark each, counted by character and not by byte: the four letters take 8 bytes and
  // give four marks. The "\xFF" literal is split from "1" because a hex escape would otherwise
  // take in the 1 as well.
  const struct {
    const char* amount;
    const char* in_quotes;
  } cases[] = {
      {"\u06F1\u06F0\u06F0\u06F0", "1000"},  // Persian digits
      {"\u0661\u0660\u0665\u0669", "1059"},  // Arabic-Indic digits
      {"\u06F9\u0660", "90"},
      {"10\u00A0000", "10?000"},             // no-break space
      {"\u0631\u06CC\u0627\u0644", "????"},  // letters
      {"\xFF"
       "1",
       "?1"},               // a stray byte
      {"\U0001F4B3", "?"},  // one character, one mark
  };
  for (const auto& c : cases) EXPECT_EQ(SaleRequestLine(c.amount), RequestCarrying(c.in_quotes));
}

// Parentheses, thousands commas and the hex prefixes $ and 0x are understood: 0x400 is 1024.
// Values out of range wrap and are not refused, so -1 gives 65535, 65536 gives 0 and 65537 gives
// 1. Text that is no number gives 0.
TEST(PortFromTextTest, TakesTheLow16BitsOfTheCode) {
  const struct {
    const char* text;
    std::uint16_t port;
  } cases[] = {
      {"1024", 1024},  {"(1024)", 1024}, {"1,024", 1024}, {"$400", 1024},
      {"0x400", 1024}, {"-1", 65535},    {"65536", 0},    {"65537", 1},
      {"", 0},         {"port", 0},      {"0", 0},        {"65535", 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(PortFromText(c.text), c.port) << c.text;
}

// The first 6 and last 4 digits stay and one star replaces each digit between, so the length is
// kept: 16 digits give 6 stars, 13 give 3 and 19 give 9. Values that are not 13 to 19 digits
// throughout come back unchanged.
TEST(MaskedPanTest, MasksOnlyBareCardNumbers) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {"6037991234567890", "603799******7890"},
      {"6037991234567", "603799***4567"},                // 13 digits
      {"6037991234567890123", "603799*********0123"},    // 19 digits
      {"603799123456", "603799123456"},                  // 12: not a card number
      {"60379912345678901234", "60379912345678901234"},  // 20
      {"603799******7890", "603799******7890"},          // already masked
      {"6037 9912 3456 7890", "6037 9912 3456 7890"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedPan(c.value), c.shown) << c.value;
}

// Each run of digits is judged by its whole length. A run of 20 is left alone, not masked in part,
// and the slash makes two separate runs.
TEST(MaskCardNumbersTest, MasksEveryCardNumberInALine) {
  EXPECT_EQ(MaskCardNumbers(R"("PAN": "6037991234567890",)"), R"("PAN": "603799******7890",)");
  EXPECT_EQ(MaskCardNumbers("6037991234567890/6219861234567"), "603799******7890/621986***4567");
  EXPECT_EQ(MaskCardNumbers(R"("ReqID": "123456789012",)"), R"("ReqID": "123456789012",)");
  EXPECT_EQ(MaskCardNumbers("12345678901234567890"), "12345678901234567890");  // 20 digits
  EXPECT_EQ(MaskCardNumbers(""), "");
}

// A connection that plays reads from a list and counts what it is asked.
class ScriptedConnection final : public LineConnection {
 public:
  // Once `reads` is used up, each further read returns `after`. The default, kClosed, ends the
  // exchange, while a line or a timeout there makes a service that never finishes.
  explicit ScriptedConnection(std::deque<ReadResult> reads,
                              ReadResult after = {ReadStatus::kClosed, {}})
      : reads_(std::move(reads)), after_(std::move(after)) {}

  bool Connect(std::string_view host, std::uint16_t port) override {
    host_ = host;
    port_ = port;
    return port != 0;
  }
  bool WriteLine(std::string_view text) override {
    written_ = text;
    return true;
  }
  // Only recorded: a kTimedOut entry comes back at once, so no test waits.
  void SetReadTimeout(std::chrono::milliseconds timeout) override { timeouts_.push_back(timeout); }
  // The read is counted before it can throw or return, so `reads_made_` holds attempts and not
  // lines received.
  ReadResult ReadLine() override {
    ++reads_made_;
    if (throw_on_read_) throw std::runtime_error("panel gone");
    if (reads_.empty()) return after_;
    ReadResult next = reads_.front();
    reads_.pop_front();
    return next;
  }

  std::deque<ReadResult> reads_;
  ReadResult after_;
  std::string host_;
  std::uint16_t port_ = 0;
  std::string written_;
  std::vector<std::chrono::milliseconds> timeouts_;
  int reads_made_ = 0;
  bool throw_on_read_ = false;
};

ReadResult Line(std::string text) { return {ReadStatus::kLine, std::move(text)}; }

// The timed-out read in the middle must not end the exchange, since the lines after it still fill
// their fields. The end comes when the list runs out and the connection reports kClosed. Reason 0
// with return code 100 is the device's success, hence green. No amount is set, so this also pins
// the 1000 sent in that case.
TEST(SaleExchangeLoopTest, FillsFieldsInTheOrderTheLinesCome) {
  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, "(1,024)");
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
  EXPECT_EQ(panel.StatusColour(), kGreen);
  // Calling front() on an empty vector is undefined, so the test must stop here if no timeout was
  // set.
  ASSERT_FALSE(connection.timeouts_.empty());
  EXPECT_EQ(connection.timeouts_.front(), std::chrono::milliseconds(5000));
}

// Keys are found inside longer names: PAN_BIN holds both PAN and BIN, so one line fills two
// fields.
TEST(SaleExchangeLoopTest, EveryKeyInALineGetsTheSameValueAndPanIsMasked) {
  MemoryPanel panel;
  ScriptedConnection connection({Line(R"("PAN_BIN": "6037991234567890")")});
  RunSaleExchange(panel, connection);
  EXPECT_EQ(panel.Text(Field::txtPAN), "603799******7890");
  EXPECT_EQ(panel.Text(Field::txtBIN), "6037991234567890");

  // Whatever else the value holds, no card number shows in the card-number field.
  ScriptedConnection composite({Line(R"("PAN": "6037991234567890 debit")")});
  RunSaleExchange(panel, composite);
  EXPECT_EQ(panel.Text(Field::txtPAN), "603799******7890 debit");
}

// 65536 wraps to port 0, which the connection refuses. The exchange must then stop before it
// writes or reads anything.
TEST(SaleExchangeLoopTest, PortZeroNeverReads) {
  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, "65536");
  ScriptedConnection connection({Line(R"("ReqID": 1)")});
  EXPECT_EQ(RunSaleExchange(panel, connection), ExchangeEnd::kConnectFailed);
  EXPECT_EQ(connection.reads_made_, 0);
  EXPECT_EQ(connection.written_, "");
}

// The limit has to be passed, not just reached, so a `max_pass` of 5000 allows 5001 reads. What
// the lines brought stays in the panel.
TEST(SaleExchangeLoopTest, PassCounterBoundsAnEndlessReply) {
  MemoryPanel panel;
  ScriptedConnection connection({}, Line(R"("ReqID": 9)"));
  ExchangeLimits limits;
  limits.max_pass = 5000;
  EXPECT_EQ(RunSaleExchange(panel, connection, limits), ExchangeEnd::kPassLimit);
  EXPECT_EQ(connection.reads_made_, 5001);
  EXPECT_EQ(panel.Text(Field::txtIDReq), "9");
}

// With no time allowed, the deadline must be checked before the first read, so the count stays 0
// and the endless timeouts are never asked for.
TEST(SaleExchangeLoopTest, DeadlineBoundsASilentService) {
  MemoryPanel panel;
  ScriptedConnection connection({}, {ReadStatus::kTimedOut, {}});
  ExchangeLimits limits;
  limits.deadline = std::chrono::milliseconds(0);
  EXPECT_EQ(RunSaleExchange(panel, connection, limits), ExchangeEnd::kDeadline);
  EXPECT_EQ(connection.reads_made_, 0);
}

// The line before the failure keeps its effect and the line after it is never read, so txtPcId
// still says "earlier". The status text stays as well, even on an ordinary close, as no result
// code came in these replies.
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
    ScriptedConnection connection({Line(R"("ReqID": 5,)"), {c.status, {}}, Line(R"("PcID": 6)")});
    EXPECT_EQ(RunSaleExchange(panel, connection), c.end);
    EXPECT_EQ(panel.Text(Field::txtIDReq), "5");
    EXPECT_EQ(panel.Text(Field::txtPcId), "earlier");
    EXPECT_EQ(panel.StatusText(), "earlier status");
  }
}

// An exception thrown by ReadLine is turned into the same end as a broken connection, so a caller
// handles both through the returned value.
TEST(SaleExchangeLoopTest, AnExceptionEndsTheExchangeWithoutEscaping) {
  MemoryPanel panel;
  ScriptedConnection connection({});
  connection.throw_on_read_ = true;
  EXPECT_EQ(RunSaleExchange(panel, connection), ExchangeEnd::kConnectionBroken);
}

}  // namespace
}  // namespace cardreader
