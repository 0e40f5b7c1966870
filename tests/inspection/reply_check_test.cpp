// The reply check, run on what a real exchange loop received.
#include <gtest/gtest.h>

#include <algorithm>

#include "exchange/memory_panel.h"
#include "inspection/reply_check.h"
#include "param_name.h"
#include "scripted_connection.h"

namespace cardreader {
namespace {

// A reply as a service should write it, one member per line.
std::vector<std::string> CleanLines() {
  // Cases name members by their place here, so adding or moving a line shifts the expected line
  // numbers below. The values are chosen to draw no finding: a blank follows each colon, PAN is
  // already masked, and ReasonCode stands before ReturnCode because the status is set when the
  // ReturnCode line is read.
  return {"{",
          R"("ReqID": "17",)",
          R"("SerialTransaction": "000123",)",
          R"("TraceNumber": "456789",)",
          R"("TerminalNo": "98765432",)",
          R"("TransactionDate": "1396/11/12",)",
          R"("TransactionTime": "10:25:13",)",
          R"("PAN": "603799******7890",)",
          R"("BIN": "603799",)",
          R"("AccountNo": "0101234567",)",
          R"("ReasonCode": "0",)",
          R"("ReturnCode": "100",)",
          R"("PcID": "1234")",
          "}"};
}

constexpr std::size_t kReqIdLine = 2;  // line numbers as the check counts them
constexpr std::size_t kReasonLine = 11;
constexpr std::size_t kReturnLine = 12;

struct ExpectedFinding {
  std::size_t line;
  // Matched as a substring, so a case can give just the words that tell its finding apart from
  // others on the same line.
  std::string says;  // a part of the finding's text
};

// One scripted reply and the findings it must give, in the order CheckReply returns them. The
// close comes last with a default, so a case spells it out only when the end itself matters.
struct CheckCase {
  const char* name;
  // Entries need not be lines: a kTimedOut entry plays a read that ran out, which the check
  // reports as no close within the read timeout.
  std::vector<ReadResult> reads;  // the exchange ends with the service's close after these
  std::vector<ExpectedFinding> findings;
  // The bytes of the close are the text left without a line end, as "]x" in
  // LastPieceWithoutLineEnd. The two cases about a reset set the fourth member to true.
  ReadResult close = {ReadStatus::kClosed, {}};
};

// Takes the lines by value so that each string can be moved into its read; callers that pass a
// named vector without std::move keep their own copy.
std::vector<ReadResult> Reads(std::vector<std::string> lines) {
  std::vector<ReadResult> reads;
  for (std::string& line : lines) reads.push_back(Line(std::move(line)));
  return reads;
}

// The clean reply with line `number` (1-based) replaced, or removed when `text` is empty.
std::vector<ReadResult> CleanWith(std::size_t number, std::string text) {
  // The number must lie within 1 to 14, as nothing here checks it. An empty text means removal, so
  // this helper cannot put an empty line in place of a member.
  std::vector<std::string> lines = CleanLines();
  if (text.empty()) {
    lines.erase(lines.begin() + static_cast<long>(number - 1));
  } else {
    lines[number - 1] = std::move(text);
  }
  return Reads(std::move(lines));
}

std::vector<ReadResult> FirstLines(std::size_t count) {
  std::vector<std::string> lines = CleanLines();
  // The count should stay at or below 14, since resize would pad a longer reply with empty lines.
  // With 12 the reply stops after ReturnCode, so PcID and the closing brace never arrive as lines.
  lines.resize(count);
  return Reads(std::move(lines));
}

std::vector<ReadResult> CleanThen(std::vector<ReadResult> more) {
  std::vector<ReadResult> reads = Reads(CleanLines());
  reads.insert(reads.end(), more.begin(), more.end());
  return reads;
}

std::vector<ReadResult> ReturnCodeFirst() {
  std::vector<std::string> lines = CleanLines();
  std::swap(lines[kReasonLine - 1], lines[kReturnLine - 1]);
  return Reads(std::move(lines));
}

class ReplyCheckTest : public testing::TestWithParam<CheckCase> {};

// Runs the case through the real exchange loop instead of filling a ReceivedReply by hand, so the
// check sees just what the loop read before it stopped.
TEST_P(ReplyCheckTest, FindsWhatTheToolReadsDifferently) {
  const CheckCase& c = GetParam();
  MemoryPanel panel;
  ScriptedConnection inner({c.reads.begin(), c.reads.end()}, c.close);
  ReceivedReply reply;
  // The observer has to be attached before the exchange runs, because it gathers the reply while
  // the lines are being read.
  inner.AddWireObserver(reply);
  LineConnection& connection = inner;
  // The observer does not supply how the exchange ended; that is the return value, and it must be
  // stored before CheckReply, which reports an end other than the service's close.
  reply.end = RunSaleExchange(panel, connection);

  const std::vector<Finding> findings = CheckReply(reply);
  std::string all;
  // Every finding goes into the failure message, so a wrong count shows at once which one is extra
  // or absent.
  for (const Finding& f : findings) all += std::to_string(f.line) + ": " + f.text + "\n";
  // This must stop the test on a mismatch, since the loop below uses one index for both lists and
  // would run past the shorter one.
  ASSERT_EQ(findings.size(), c.findings.size()) << all;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    EXPECT_EQ(findings[i].line, c.findings[i].line) << all;
    EXPECT_NE(findings[i].text.find(c.findings[i].says), std::string::npos) << all;
  }
}

// Many expectations follow from how a value is cut out: quotes and commas are dropped, the text
// after the first colon is taken, and its first character is dropped as the expected blank. So
// "ReqID":"17" shows 7. With a whole object on one line, ReqID, ReasonCode and ReturnCode all
// receive "17 ReasonCode: 0 ReturnCode: 100}", which is no number, so the codes read as 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCheckTest,
    testing::Values(
        CheckCase{"CleanReply", Reads(CleanLines()), {}},
        CheckCase{"CleanReplyWithCrLfAndBlankLines",
                  CleanThen({Line(""), Line("  \t"), {ReadStatus::kTimedOut, {}}}),
                  {{0, "no close within the read timeout (5000 ms)"}}},
        CheckCase{"NoBlankAfterTheColon",
                  CleanWith(kReqIdLine, R"("ReqID":"17",)"),
                  {{kReqIdLine, R"(loses its first character, "17" shows as "7")"}}},
        CheckCase{"NoColonAtAll",
                  CleanWith(kReqIdLine, R"("ReqID" "17",)"),
                  {{kReqIdLine, R"(has no colon: its first character is dropped and "eqID 17")"}}},
        CheckCase{"CommasInsideAValue",
                  CleanWith(5, R"("TerminalNo": "9,876,543",)"),
                  {{5, R"(commas inside the value are dropped: "9,876,543" shows as "9876543")"}}},
        CheckCase{"QuotesInsideAValue",
                  CleanWith(5, R"("TerminalNo": "98"76",)"),
                  {{5, R"("98"76" shows as "9876")"}}},
        CheckCase{"JsonEscapesStay",
                  CleanWith(6, R"("TransactionDate": "1396\/11\/12",)"),
                  {{6, R"(JSON escapes are not decoded: "1396\/11\/12")"}}},
        CheckCase{"KeyNameInsideAnotherValue",
                  CleanWith(10, R"("AccountNo": "PAN-linked 0101",)"),
                  {{10,
                    "names PAN and AccountNo: every one of their fields gets this line's "
                    "value \"PAN-linked 0101\""},
                   {10, "PAN is named on lines 8 and 10: the last one wins"}}},
        CheckCase{"WholeObjectOnOneLine",
                  Reads({R"({"ReqID": "17", "ReasonCode": "0", "ReturnCode": "100"})"}),
                  {{1, "double quotes or commas inside the value are dropped"},
                   {1, "names ReqID, ReasonCode and ReturnCode"},
                   {1, "ReasonCode \"17 ReasonCode: 0 ReturnCode: 100}\" is not a number"},
                   {1,
                    "ReturnCode \"17 ReasonCode: 0 ReturnCode: 100}\" is not a number the "
                    "status rule reads (ASCII digits, or hexadecimal after $, x or 0x; whole, "
                    "within 32 bits, nothing after them): it reads 0, "
                    "and the status set on line 1 is red with no message"},
                   {0, "no line names SerialTransaction"},
                   {0, "no line names TraceNumber"},
                   {0, "no line names TerminalNo"},
                   {0, "no line names TransactionDate"},
                   {0, "no line names TransactionTime"},
                   {0, "no line names PAN"},
                   {0, "no line names BIN"},
                   {0, "no line names AccountNo"},
                   {0, "no line names PcID"}}},
        CheckCase{"ReturnCodeBeforeReasonCode",
                  ReturnCodeFirst(),
                  {{kReasonLine,
                    "ReturnCode comes before ReasonCode (line 12): the status is "
                    "chosen with the reason code left from before"}}},
        CheckCase{"KeyMissing",
                  CleanWith(kReasonLine, ""),
                  {{0,
                    "no line names ReasonCode: the status is chosen with the reason code "
                    "left from before"}}},
        CheckCase{"ReturnCodeMissing",
                  CleanWith(kReturnLine, ""),
                  {{0, "no line names ReturnCode: no status is shown"}}},
        CheckCase{"KeyTwice",
                  CleanThen({Line(R"("ReqID": "18")")}),
                  {{15, "ReqID is named on lines 2 and 15: the last one wins"}}},
        CheckCase{"LastPieceWithoutLineEnd",
                  CleanWith(14, ""),
                  {{0, R"(the last piece of text has no line end and is dropped: "]x")"}},
                  {ReadStatus::kClosed, "]x"}},
        CheckCase{"LastMemberWithoutLineEnd",
                  FirstLines(12),
                  {{0, "no line names PcID"}, {0, R"(dropped: ""PcID": "1234"}")"}},
                  {ReadStatus::kClosed, "\"PcID\": \"1234\"}"}},
        CheckCase{"NotUtf8",
                  CleanWith(4,
                            "\"TraceNumber\": \"45\xFF"
                            "6\","),
                  {{4, "bytes that are not UTF-8"}}},
        CheckCase{"DirectionOverrideInAValue",
                  CleanWith(kReqIdLine, "\"ReqID\": \"\u202E12345\","),
                  {{kReqIdLine,
                    R"(the value holds the direction control U+202E, and a direction control )"
                    R"(reorders the characters around it where it is obeyed: the window and )"
                    R"(cardreader-sale show the value escaped, "\u202E12345")"}}},
        CheckCase{"DirectionMarksInAValue",
                  CleanWith(9, "\"BIN\": \"60\u200F37\u200E99\u200F\","),
                  {{9, R"(the value holds the direction controls U+200F and U+200E, and a)"}}},
        CheckCase{"CardNumberInTheClear",
                  CleanWith(8, R"("PAN": "6037991234567890",)"),
                  {{8, "a card number in the clear"}}},
        CheckCase{"ReturnCodeInPersianDigits",
                  CleanWith(kReturnLine, "\"ReturnCode\": \"\u06F1\u06F0\u06F0\","),
                  {{kReturnLine,
                    "ReturnCode \"\u06F1\u06F0\u06F0\" is not a number the status "
                    "rule reads (ASCII digits, or hexadecimal after $, x or 0x; whole, within 32 "
                    "bits, nothing after them): it reads "
                    "0, and the status set on line 12 is red with no message"}}},
        CheckCase{"ReturnCodeWithDecimals",
                  CleanWith(kReturnLine, R"("ReturnCode": "100.0",)"),
                  {{kReturnLine, R"(ReturnCode "100.0" is not a number)"}}},
        CheckCase{"ReturnCodeWithExponent",
                  CleanWith(kReturnLine, R"("ReturnCode": 1e2,)"),
                  {{kReturnLine, R"(ReturnCode "1e2" is not a number)"}}},
        CheckCase{"ReturnCodeWithNoBreakSpaceAfterIt",
                  CleanWith(kReturnLine, "\"ReturnCode\": \"100\u00A0\","),
                  {{kReturnLine, "ReturnCode \"100\u00A0\" is not a number"}}},
        CheckCase{"ReasonCodeInPersianDigits",
                  [] {
                    std::vector<std::string> lines = CleanLines();
                    lines[kReasonLine - 1] = "\"ReasonCode\": \"\u06F1\u06F0\u06F9\",";
                    lines[kReturnLine - 1] = R"("ReturnCode": "51",)";
                    return Reads(lines);
                  }(),
                  {{kReasonLine,
                    "ReasonCode \"\u06F1\u06F0\u06F9\" is not a number the status "
                    "rule reads (ASCII digits, or hexadecimal after $, x or 0x; whole, within 32 "
                    "bits, nothing after them): it reads "
                    "0, and the status set on line 12 is red with no message"}}},
        CheckCase{"ReturnCodeNull",
                  CleanWith(kReturnLine, R"("ReturnCode": null,)"),
                  {{kReturnLine, R"(the JSON null shows as the text "null")"},
                   {kReturnLine, R"(ReturnCode "null" is not a number)"}}},
        CheckCase{"EmptyReturnCode",
                  CleanWith(kReturnLine, R"("ReturnCode": "",)"),
                  {{kReturnLine, R"(ReturnCode "" is not a number)"}}},
        CheckCase{"PcIdNull",
                  CleanWith(13, R"("PcID": null)"),
                  {{13, R"(the JSON null shows as the text "null")"}}},
        CheckCase{"CardNumberFieldFilledFromAnotherMember",
                  CleanWith(8, R"("Message": "PAN entry failed",)"),
                  {{8,
                    "the PAN field is filled from the member \"Message\", which only "
                    "mentions it: it shows \"PAN entry failed\""}}},
        CheckCase{
            "ClosingBraceAfterTheLastValue",
            [] {
              std::vector<std::string> lines = CleanLines();
              lines.pop_back();
              lines.back() += "}";
              return Reads(lines);
            }(),
            {{13, R"(the "}" after the value stays in the field: it shows "1234}", not "1234")"}},
            {ReadStatus::kClosed, {}}},
        CheckCase{"ReasonCodeAgainAfterTheReturnCode",
                  CleanThen({Line(R"("ReasonCode": "109")")}),
                  {{15,
                    "ReasonCode is named on lines 11 and 15: the field shows the last, but "
                    "the status was set on line 12 with the one on line 11"}}},
        CheckCase{"ResetAfterTheLastLine",
                  Reads(CleanLines()),
                  {{0, "the service reset the connection instead of closing it, after line 14"}},
                  {ReadStatus::kClosed, {}, false, true}},
        CheckCase{"ResetInTheMiddle",
                  FirstLines(12),
                  {{0, "no line names PcID"},
                   {0, "reset the connection instead of closing it, after line 12"}},
                  {ReadStatus::kClosed, {}, false, true}},
        CheckCase{"CardNumberInAnotherField",
                  CleanWith(10, R"("AccountNo": "4111111111111111",)"),
                  {{10, "a card number in the clear"}}},
        CheckCase{"ConnectionBroke",
                  Reads(CleanLines()),
                  {{0, "did not end with the service's close: the connection broke"}},
                  {ReadStatus::kBroken, {}}}),
    ParamName());

// An error that ended the exchange is named with its own words.
TEST(ReplyCheckTest, AnErrorThatEndedTheExchangeKeepsItsReason) {
  // Filled by hand with no lines at all, so other findings may come first; the test looks at the
  // last one alone.
  ReceivedReply reply;
  reply.end = ExchangeEnd::kConnectionBroken;
  reply.error = "connection failed";
  const std::vector<Finding> findings = CheckReply(reply);
  // Guards the back() below, which must not be called on an empty vector.
  ASSERT_FALSE(findings.empty());
  // Compared whole, unlike the table's cases: the error's words must follow the general reason
  // after a colon, and the finding about the end must come last.
  EXPECT_EQ(findings.back().text,
            "the exchange did not end with the service's close: the connection broke: "
            "connection failed");
}

// Replies the tool reads exactly as their writers meant them: the check must find nothing.
TEST(ReplyCheckTest, CorrectRepliesGiveNoFindings) {
  // Like CleanWith, but it returns plain lines, because this test fills ReceivedReply directly and
  // runs no exchange. An empty text would blank the line here, not remove it.
  const auto with = [](std::size_t number, std::string text) {
    std::vector<std::string> lines = CleanLines();
    lines[number - 1] = std::move(text);
    return lines;
  };
  std::vector<std::string> reordered = CleanLines();
  // The rotated range leaves out both braces. PcID goes from index 12 to index 1 and the members
  // from ReqID to ReturnCode each move down one place, so ReasonCode still comes before
  // ReturnCode.
  std::rotate(reordered.begin() + 1, reordered.end() - 2, reordered.end() - 1);  // PcID first
  // This overwrites the closing brace, which the next statement puts back after the new member.
  reordered.back() = R"("Version": "1.0")";
  reordered.push_back("}");
  // The rotation moved ReturnCode from index 11 to index 12, so the 1-based constant is used here
  // directly as an index. This has to come before the insertions below, which shift the line
  // again.
  reordered[kReturnLine] = R"("ReturnCode": "100")";  // the last member now
  // Index 3 is just after ReqID, and the next insertion lands right behind this one. The reply
  // then has 17 lines and starts with the brace, PcID, ReqID, Amount and CardHolder.
  reordered.insert(reordered.begin() + 3, R"("Amount": "1000",)");
  reordered.insert(reordered.begin() + 4, R"("CardHolder": "",)");
  const struct {
    const char* name;
    std::vector<std::string> lines;
    // Text that came after the last line end. A lone closing brace there must give no finding,
    // whereas "]x" or a whole member in that place is reported by the table's cases.
    std::string last_piece;
  } cases[] = {
      {"clean", CleanLines(), ""},
      {"times and dates with colons", with(7, R"("TransactionTime": "23:59:59",)"), ""},
      {"empty values", with(13, R"("PcID": "")"), ""},
      {"reordered and extra members", reordered, ""},
      {"a no-break space after the colon", with(kReqIdLine, "\"ReqID\":\u00A0\"17\","), ""},
      {"a 14-digit request id", with(kReqIdLine, R"("ReqID": "14021112102513",)"), ""},
      {"numbers without quotes", with(kReturnLine, R"("ReturnCode": 100,)"), ""},
      {"a closing brace without line end",
       [] {
         std::vector<std::string> lines = CleanLines();
         // The brace leaves the list of lines because this case delivers it as the last piece
         // instead.
         lines.pop_back();
         return lines;
       }(),
       "}"},
  };
  for (const auto& c : cases) {
    // The end is left at its default since no exchange ran, so an empty result also depends on
    // CheckReply having nothing to report about that default.
    ReceivedReply reply;
    reply.lines = c.lines;
    reply.dropped_piece = c.last_piece;
    std::string all;
    for (const Finding& f : CheckReply(reply)) all += std::to_string(f.line) + ": " + f.text + "\n";
    // Comparing the joined text rather than a count makes a failure print the unwanted findings
    // themselves.
    EXPECT_EQ(all, "") << c.name;
  }
}

TEST(ReplyCheckTest, ShownValuesNeverCarryACardNumberOrControlBytes) {
  ReceivedReply reply;
  reply.lines = CleanLines();
  // No blank follows the colon, so the value also loses its first character. Counting on through
  // the escape sequence, the line holds 17 digits: a 4, fifteen 1s and a 2. The first six and last
  // four stay and seven are masked. With the leading 4 dropped, that shows as 11111, seven stars,
  // 111, the escaped sequence and its 2.
  reply.lines[kReqIdLine - 1] = "\"ReqID\":\"4111111111111111\x1B[2J\",";
  const std::vector<Finding> findings = CheckReply(reply);
  // Stops the test unless there are two findings, as findings[1] is read after the loop.
  ASSERT_EQ(findings.size(), 2u);
  for (const Finding& finding : findings) {
    // Both findings are searched, because either may quote the value and each has to mask it for
    // itself.
    EXPECT_EQ(finding.text.find("4111111111111111"), std::string::npos) << finding.text;
    // This looks for the raw ESC byte. The escaped form, a backslash followed by x1B, is ordinary
    // text and is expected in the second finding.
    EXPECT_EQ(finding.text.find('\x1B'), std::string::npos) << finding.text;
  }
  // The escape sequence's digit goes on the run: ESC and `[` are separators.
  EXPECT_NE(findings[1].text.find(R"("11111*******111\x1B[2J")"), std::string::npos)
      << findings[1].text;
}

}  // namespace
}  // namespace cardreader
