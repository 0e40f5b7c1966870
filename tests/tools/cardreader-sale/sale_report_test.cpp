// What cardreader-sale prints: round-trip figures, JSON strings and text made safe for a terminal.
#include <gtest/gtest.h>

#include "results/result_messages.h"
#include "tools/cardreader-sale/sale_report.h"

namespace cardreader::sale {
namespace {

TEST(SaleReportTest, RoundTripsUseNearestRank) {
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);  // given out of order
  const struct {
    std::vector<double> times;
    RoundTrips expected;
  } cases[] = {
      {{}, {0, 0, 0, 0}},        {{5}, {5, 5, 5, 5}},         {{2, 1}, {1, 1, 2, 2}},
      {{3, 1, 2}, {1, 2, 3, 3}}, {hundred, {1, 50, 99, 100}},
  };
  for (const auto& c : cases) {
    const RoundTrips got = SummarizeRoundTrips(c.times);
    EXPECT_EQ(got.min_ms, c.expected.min_ms) << c.times.size();
    EXPECT_EQ(got.median_ms, c.expected.median_ms) << c.times.size();
    EXPECT_EQ(got.p99_ms, c.expected.p99_ms) << c.times.size();
    EXPECT_EQ(got.max_ms, c.expected.max_ms) << c.times.size();
  }
}

TEST(SaleReportTest, JsonStringsEscapeWhatJsonRequires) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"100", R"("100")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {std::string("\x00\x1F\n", 3), R"("\u0000\u001F\u000A")"},
      {"\xD8\xB9\xD9\x85\x7F", "\"\xD8\xB9\xD9\x85\x7F\""},  // UTF-8 and DEL stay as they are
      // What a terminal may obey: C1 controls (U+009B starts an escape sequence) and the
      // direction controls: overrides and isolates reorder what follows them, and a mark moves
      // the digits beside it.
      {"1\u009B2J", R"("1\u009B2J")"},
      {"\u202Eabc\u202C", R"("\u202Eabc\u202C")"},
      {"\u2066x\u2069", R"("\u2066x\u2069")"},
      {"\u200F\u0639", "\"\\u200F\u0639\""},
      {"12\u200E34\u061C", R"("12\u200E34\u061C")"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json);
}

TEST(SaleReportTest, TextNeverCarriesControlBytesToTheTerminal) {
  MemoryPanel panel;
  panel.SetText(Field::txtIDReq, "1\x1B[2J");
  panel.SetText(Field::txtTerminalNo, std::string("9\0"
                                                  "8",
                                                  3));
  const std::string text = ReplyText(panel, false);
  EXPECT_NE(text.find("ReqID: 1\\x1B[2J\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TerminalNo: 9\\x008\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Status:  (none)\nApproved: no\n"), std::string::npos) << text;

  // Beyond ASCII too: C1 controls and bidirectional overrides and isolates; Persian stays.
  panel.SetText(Field::txtBIN, "6\u009B2J");
  panel.SetText(Field::txtPcId, "\u202E4321\u2066");
  panel.SetStatusText("\u0639\u0645\u0644\u064A\u0627\u062A");
  const std::string wide = ReplyText(panel, true);
  EXPECT_NE(wide.find("BIN: 6\\u009B2J\n"), std::string::npos) << wide;
  EXPECT_NE(wide.find("PcID: \\u202E4321\\u2066\n"), std::string::npos) << wide;
  EXPECT_NE(wide.find("Status: \u0639\u0645\u0644\u064A\u0627\u062A (none)\n"), std::string::npos)
      << wide;
}

TEST(SaleReportTest, OutcomeIsFailedUnlessTheServiceClosedAfterAReturnCode) {
  EXPECT_EQ(OutcomeOf(ExchangeEnd::kServiceClosed, Colour::kGreen), SaleOutcome::kGreen);
  EXPECT_EQ(OutcomeOf(ExchangeEnd::kServiceClosed, Colour::kRed), SaleOutcome::kRed);
  EXPECT_EQ(OutcomeOf(ExchangeEnd::kServiceClosed, Colour::kBlack), SaleOutcome::kBlack);
  EXPECT_EQ(OutcomeOf(ExchangeEnd::kServiceClosed, Colour::kWindowText), SaleOutcome::kFailed);
  EXPECT_EQ(OutcomeOf(ExchangeEnd::kDeadline, Colour::kGreen), SaleOutcome::kFailed);
}

// An approval is what the status line shows as one: the device's success, or the bank's 0.
TEST(SaleReportTest, ApprovedIsTheDevicesSuccessOrTheBanksZero) {
  const struct {
    SaleOutcome outcome;
    const char* return_code;
    bool approved;
  } cases[] = {
      {SaleOutcome::kGreen, "100", true},   {SaleOutcome::kBlack, "0", true},
      {SaleOutcome::kBlack, "000", true},   {SaleOutcome::kBlack, "51", false},
      {SaleOutcome::kBlack, "100", false},  {SaleOutcome::kRed, "0", false},
      {SaleOutcome::kFailed, "100", false}, {SaleOutcome::kFailed, "0", false},
  };
  for (const auto& c : cases) {
    MemoryPanel panel;
    panel.SetText(Field::txtReturnCode, c.return_code);
    EXPECT_EQ(Approved(c.outcome, panel), c.approved)
        << static_cast<int>(c.outcome) << " " << c.return_code;
  }
}

}  // namespace
}  // namespace cardreader::sale
