/*
 * Checks the steps from a reply line to a number: LineValue takes the value out of the line, and
 * ParseCode reads such a text as a signed 32-bit code, or gives 0. CleanNumber and TrimControls
 * are tested on their own, because what they remove, and what they leave, decides which texts
 * ParseCode accepts.
 */
#include "exchange/reply_decoding.h"

#include <gtest/gtest.h>

#include <string>

#include "param_name.h"

namespace cardreader {
namespace {

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

class LineValueTest : public testing::TestWithParam<TextCase> {};

TEST_P(LineValueTest, ExtractsTheValue) {
  EXPECT_EQ(LineValue(GetParam().input), GetParam().expected);
}

// Quotes and commas go first, then everything up to the first colon and one character more,
// normally the blank. So "Amount":"1000" becomes Amount:1000 and yields 000; without a colon the
// line's own first character is lost.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineValueTest,
    testing::Values(
        TextCase{"QuotedValueWithComma", R"("ReqID": "123456",)", "123456"},
        TextCase{"NumberWithoutQuotes", R"("ReturnCode": 100)", "100"},
        TextCase{"OnlyTheFirstColonCounts", R"("TransactionTime": "10:25:13",)", "10:25:13"},
        TextCase{"CommasInsideTheValueAreLost", R"("AccountNo": "1,234",)", "1234"},
        TextCase{"NoColonDropsTheFirstCharacter", R"("ReqID")", "eqID"},
        TextCase{"NoBlankAfterColonLosesFirstCharacter", R"("Amount":"1000")", "000"},
        TextCase{"BlankBeforeColonChangesNothing", R"("ReqID" : 17)", "17"},
        TextCase{"EmptyLine", "", ""}, TextCase{"OnlyABrace", "{", ""},
        TextCase{"ColonAtTheEnd", R"("ReqID":)", ""},
        TextCase{"OneCharacterRightAfterColon", R"("ReqID":"5")", ""},
        TextCase{"SurroundingControlsTrimmed", "\t \"PAN\": \"6037\" \r", "6037"},
        TextCase{"WholeObjectOnOneLine", R"({"ReqID": "17","ReasonCode": "0","ReturnCode": "100"})",
                 "17ReasonCode: 0ReturnCode: 100}"},
        TextCase{"MultiByteCharacterAfterColonDroppedWhole", "\"Key\":\u06F1\u06F2", "\u06F2"},
        TextCase{"MultiByteFirstCharacterWithoutColon", "\u06F1\u06F2\u06F3", "\u06F2\u06F3"}),
    ParamName());

TEST(CleanNumberTest, DropsCommasAndParentheses) {
  EXPECT_EQ(CleanNumber("(1,024)"), "1024");
  EXPECT_EQ(CleanNumber(""), "");
  // Blanks survive, outside and inside, so cleaning does not replace trimming.
  EXPECT_EQ(CleanNumber(" (a, b) "), " a b ");
}

TEST(TrimControlsTest, TrimsCodesUpTo32Only) {
  // The length is given because the text starts with a NUL, where a plain C string would end.
  EXPECT_EQ(TrimControls(std::string("\0\x01\t\r\n x \x1f", 9)), "x");
  // Split in two because "\x7fa" would be read as a single hex escape.
  EXPECT_EQ(TrimControls("\x7f"
                         "a\x7f"),
            "\x7f"
            "a\x7f");  // DEL is not trimmed
  EXPECT_EQ(TrimControls(" \t "), "");
}

struct CodeCase {
  const char* text;
  std::int32_t expected;
};

TEST(ParseCodeTest, ReadsNumbers) {
  // Hex fills the 32 bits as they are, so $FFFFFFFF is -1, and negating x80000000 gives the lowest
  // value again.
  const CodeCase cases[] = {
      {"100", 100},
      {" (100) ", 100},
      {"( 100)", 100},  // the blank inside is skipped as a leading blank after cleaning
      {"1,024", 1024},
      {"(1024)", 1024},
      {"0100", 100},  // leading zeros, no octal
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"0000000000002147483647", 2147483647},
      {"$64", 100},
      {"x64", 100},
      {"X64", 100},
      {"0x64", 100},
      {"0X64", 100},
      {"$400", 1024},
      {"0x400", 1024},
      {"$FFFFFFFF", -1},
      {"$ffffffff", -1},
      {"$000000000001", 1},  // leading zeros do not count towards 32 bits
      {"-$10", -16},
      {"-x80000000", -2147483647 - 1},
      {"\t100\r\n", 100},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(ParseCode(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseCodeTest, GivesZeroForAnythingElse) {
  // A result of 0 does not tell a bad text from a real "0". Blanks at the end are trimmed before
  // commas and parentheses go: " (100) " reads as 100, but "(100 )" turns into "100 " and fails.
  const char* const cases[] = {
      "",
      "12a",     // trailing garbage
      "1 000",   // a blank inside
      "(100 )",  // a blank left at the end after cleaning
      "100 ,",   // likewise
      "- 5",     // a blank after the sign
      "$",
      "0x",
      "x",
      "+",
      "-",
      "2147483648",   // above the signed range
      "-2147483649",  // below it
      "$100000000",   // more than 32 bits
      "0x1g",
      "1.5",
      "--5",
      "\t5\t5",
      "\xDB\xB1\xDB\xB0",  // Persian digits are not digits here
      "\xD9\xA1\xD9\xA0",  // nor Arabic-Indic ones
      "99999999999999999999999",
      "\xFF\xFE",
  };
  for (const char* text : cases) EXPECT_EQ(ParseCode(text), 0) << '"' << text << '"';
}

}  // namespace
}  // namespace cardreader
