/*
 * Pins down the two tables that turn result codes into Persian messages, and the step that picks
 * one of them for a panel's status. The first tests read the tables directly, for their codes,
 * their exact letters and the empty text that an unknown code gives. The parameterised test puts a
 * reason code and a return code into a MemoryPanel, calls ShowResult and reads the status text and
 * colour back, so both fields must be set before the call. In its rows a reason of 109 leads to
 * the bank table and the other reasons to the device table.
 */
#include "results/result_messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exchange/memory_panel.h"
#include "exchange/show_result.h"
#include "exchange/utf8.h"
#include "param_name.h"

namespace cardreader {
namespace {

// Written as escapes because Arabic yeh (U+064A) and Farsi yeh (U+06CC) can look the same in an
// editor but compare as different text.
constexpr std::string_view kDeviceSuccessMessage =
    "\u0639\u0645\u0644\u064A\u0627\u062A \u0628\u0627 \u0645\u0648\u0641\u0642\u064A\u062A "
    "\u0635\u0648\u0631\u062A \u06AF\u0631\u0641\u062A";  // عمليات با موفقيت صورت گرفت
constexpr std::string_view kInsufficientFunds =
    "\u0645\u0648\u062C\u0648\u062F\u064A \u062D\u0633\u0627\u0628 \u06A9\u0627\u0641\u064A "
    "\u0646\u064A\u0633\u062A";  // موجودي حساب کافي نيست
constexpr std::string_view kBankSuccess =
    "\u062A\u0631\u0627\u06A9\u0646\u0634 \u0628\u0627 \u0645\u0648\u0641\u0642\u064A\u062A "
    "\u0627\u0646\u062C\u0627\u0645 \u0634\u062F";  // تراکنش با موفقيت انجام شد

TEST(MessageTablesTest, HoldEveryRowOnce) {
  EXPECT_EQ(DeviceResultTable().size(), 27u);
  EXPECT_EQ(BankResponseTable().size(), 59u);
  for (auto table : {DeviceResultTable(), BankResponseTable()}) {
    std::set<std::int32_t> codes;
    for (const CodeMessage& row : table) {
      EXPECT_TRUE(codes.insert(row.code).second) << row.code;
      EXPECT_FALSE(row.message.empty()) << row.code;
    }
  }
  // These 26 codes and 200 account for all 27 rows, so with no code repeated the device table
  // holds no others.
  for (std::int32_t code = 100; code <= 125; ++code) EXPECT_NE(DeviceResultMessage(code), "");
  EXPECT_NE(DeviceResultMessage(200), "");
}

TEST(MessageTablesTest, KeepTheExactLetters) {
  for (auto table : {DeviceResultTable(), BankResponseTable()}) {
    for (const CodeMessage& row : table) {
      const std::string_view text = row.message;
      EXPECT_EQ(ToValidUtf8(text), text) << row.code;
      for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = DecodeUtf8At(text, offset);
        EXPECT_NE(step.code_point, U'\u06CC') << row.code << ": FARSI YEH";
        EXPECT_NE(step.code_point, U'\u0643') << row.code << ": ARABIC KAF";
        // The range takes in U+200C, the zero-width non-joiner common in Persian typing, and the
        // two direction marks U+200E and U+200F.
        EXPECT_FALSE(step.code_point >= 0x200B && step.code_point <= 0x200F)
            << row.code << ": zero-width character";
        offset += step.length;
      }
    }
  }
  EXPECT_EQ(DeviceResultMessage(100), kDeviceSuccessMessage);
  EXPECT_EQ(BankResponseMessage(51), kInsufficientFunds);
  EXPECT_EQ(BankResponseMessage(0), kBankSuccess);
}

TEST(MessageTablesTest, SharedMessagesAndDoubleBlanks) {
  EXPECT_EQ(DeviceResultMessage(106), DeviceResultMessage(107));
  EXPECT_EQ(BankResponseMessage(3), BankResponseMessage(31));
  EXPECT_EQ(BankResponseMessage(33), BankResponseMessage(54));
  // The double blank is part of these two messages, so code that tidies blanks would break them.
  for (std::int32_t code : {19, 77}) {
    EXPECT_NE(BankResponseMessage(code).find("  "), std::string_view::npos) << code;
  }
  EXPECT_EQ(BankResponseMessage(17).find("  "), std::string_view::npos);
}

TEST(MessageTablesTest, UnknownCodesGiveTheEmptyText) {
  for (std::int32_t code : {-1, 0, 99, 126, 199, 201, 2147483647}) {
    EXPECT_EQ(DeviceResultMessage(code), "") << code;
  }
  // 100 and 109 are device codes that the bank table must not answer. The last entry is the
  // smallest 32-bit value, written as a subtraction because 2147483648 does not fit an int
  // literal.
  for (std::int32_t code : {-1, 4, 100, 109, -2147483647 - 1}) {
    EXPECT_EQ(BankResponseMessage(code), "") << code;
  }
}

struct StatusCase {
  const char* name;
  const char* reason_text;
  const char* return_text;
  std::string_view expected_text;
  Colour expected_colour;
};

class ShowResultTest : public testing::TestWithParam<StatusCase> {};

TEST_P(ShowResultTest, PicksTableAndColour) {
  const StatusCase& c = GetParam();
  MemoryPanel panel;
  panel.SetText(Field::txtReasonCode, c.reason_text);
  panel.SetText(Field::txtReturnCode, c.return_text);
  ShowResult(panel);
  EXPECT_EQ(panel.StatusText(), c.expected_text);
  EXPECT_EQ(panel.StatusColour(), c.expected_colour);
}

// "$6D" is 6 * 16 + 13 = 109, so it selects the bank table just as "109" does. Colour follows the
// table: bank messages are black even for success, while the device table gives green for 100 and
// red otherwise. A code the chosen table lacks still sets the colour, with an empty text.
INSTANTIATE_TEST_SUITE_P(
    Codes, ShowResultTest,
    testing::Values(
        StatusCase{"EmptyReasonSuccess", "", "100", kDeviceSuccessMessage, Colour::kGreen},
        StatusCase{"BankInsufficientFunds", "109", "51", kInsufficientFunds, Colour::kBlack},
        StatusCase{"BankSuccessIsBlack", "109", "0", kBankSuccess, Colour::kBlack},
        StatusCase{"BankTableHasNo100", "109", "100", "", Colour::kBlack},
        StatusCase{"DeviceTableHasNo51", "0", "51", "", Colour::kRed},
        StatusCase{"ReturnCodeNotANumber", "0", "abc", "", Colour::kRed},
        StatusCase{"ReasonWrittenAsHex", "$6D", "51", kInsufficientFunds, Colour::kBlack},
        StatusCase{"SuccessInParentheses", "", " (100) ", kDeviceSuccessMessage, Colour::kGreen},
        StatusCase{"DeviceFailureIsRed", "0", "109", DeviceResultMessage(109), Colour::kRed}),
    ParamName());

}  // namespace
}  // namespace cardreader
