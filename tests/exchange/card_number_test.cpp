// The one rule for card data: what counts as a card number, how it is shown, and how it is
// concealed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "exchange/card_number.h"

namespace cardreader {
namespace {

using namespace std::string_view_literals;

// `digits` with `separator` after each one, as a service writes a number with a NUL after each
// digit (wide characters copied byte for byte).
std::string After(std::string_view digits, std::string_view separator) {
  std::string out;
  for (char digit : digits) (out += digit) += separator;
  return out;
}

// Between the digits of a run everything is a separator but letters and the three delimiters.
TEST(MaskCardNumbersTest, EveryCharacterButLettersAndDelimitersPartsARun) {
  const std::string_view separators[] = {
      "\0"sv,
      "\x01",
      "\t",
      "\x1B",
      "\x7F",
      "\u0085",
      "\u009B",
      "\u00AD",
      "\u0301",
      "\u20E3",
      "\uFE0F\u20E3",
      "\u200D",
      "\u2800",
      "\u3000",
      "=",
      "<",
      "|",
      "~",
      "(",
      "]",
      "\u00A9",
      "\u20AC",
      "\U0001F4B3",
      "\u00BD",
      "\u2169",
      "\u2469",
      "\uE000",
      "\U000F0000",
      "\xED\xA0\x80",
      "\xC0\xB1",
      "\xFF",
      "\\u0000",

      "\u3164",
      "\u2215",
      "\uFF0F",
      "\u0589",
      "\u2795",
      "\u061B",
      "\u00B7",
  };
  for (std::string_view separator : separators) {
    EXPECT_EQ(MaskCardNumbers(After("4539148803436467", separator)),
              After("453914******6467", separator))
        << separator;
  }
  for (std::string_view delimiter : {"/"sv, ":"sv, "+"sv, "a"sv, "\u0436"sv, "\u05D0"sv}) {
    EXPECT_EQ(MaskCardNumbers(After("4539148803436467", delimiter)),
              After("4539148803436467", delimiter))
        << delimiter;
  }
}

// Every character whose value is one digit, and a code point of no character of the tables'
// Unicode, which may be a digit of a script newer than they are.
TEST(MaskCardNumbersTest, DigitsOfEveryKind) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"\u2074\u2075\u00B3\u2079\u00B9\u2074\u2078\u2078\u2070\u00B3\u2074\u00B3\u2076\u2074"
       "\u2076\u2077",
       "\u2074\u2075\u00B3\u2079\u00B9\u2074******\u2076\u2074\u2076\u2077"},  // superscript
      {"\u2463\u2464\u2462\u2468\u2460\u2463\u2467\u2467\u24EA\u2462\u2463\u2462\u2465\u2463"
       "\u2465\u2466",
       "\u2463\u2464\u2462\u2468\u2460\u2463******\u2465\u2463\u2465\u2466"},  // circled
      {"\u2779\u277A\u2778\u277E\u2776\u2779\u277D\u277D\u24FF\u2778\u2779\u2778\u277B\u2779"
       "\u277B\u277C",
       "\u2779\u277A\u2778\u277E\u2776\u2779******\u277B\u2779\u277B\u277C"},  // negative circled
      {"\u248B\u248C\u248A\u2490\u2488\u248B\u248F\u248F\U0001F100\u248A\u248B\u248A"
       "\u248D\u248B\u248D\u248E",
       "\u248B\u248C\u248A\u2490\u2488\u248B******\u248D\u248B\u248D\u248E"},  // full stop
      {"\u2078\u2081\u246A\u2469", "\u2078\u2081\u246A\u2469"},  // 10 and more: no digits
      {"\u2163\u2164\u2162\u2168\u2160\u2163\u2167\u2167\U0001F10B\u2162\u2163\u2162\u2165"
       "\u2163\u2165\u2166",
       "\u2163\u2164\u2162\u2168\u2160\u2163******\u2165\u2163\u2165\u2166"},  // Roman numerals
      // Unassigned code points and noncharacters stand where digits may, and are masked as
      // digits are (a `?` stays).
      {"453914\u0378\u0379\U000E0080\uFDD0\uFFFF\U0010FFFF6467", "453914******6467"},
      {"453914\\u0378\\u0379????6467", "453914**????6467"},
      // Half of a surrogate pair's escape alone may be half of a digit's.
      {"453914\\udcf9\\udcf9\\ud804\\ud8046467", "453914****6467"},
      {"\u0378\u0379", "\u0378\u0379"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskCardNumbers(c.text), c.shown) << c.text;
}

TEST(MaskCardNumbersTest, MasksEveryRunThatCouldBeACardNumber) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"6037991234567890", "603799******7890"},
      {"6037991234567", "603799***4567"},                // 13 digits
      {"6037991234567890123", "603799*********0123"},    // 19 digits
      {"603799123456", "603799123456"},                  // 12: not a card number
      {"60379912345678901234", "603799**********1234"},  // 20: may hold one anywhere
      {"603799******7890", "603799******7890"},          // already masked
      {"", ""},
      {R"("PAN": "6037991234567890",)", R"("PAN": "603799******7890",)"},
      {"6037991234567890/6219861234567", "603799******7890/621986***4567"},
      {R"("ReqID": "123456789012",)", R"("ReqID": "123456789012",)"},
      {"1405/09/25 12:30:45", "1405/09/25 12:30:45"},
      // Separators inside the number.
      {"6037 9912 3456 7890", "6037 99** **** 7890"},
      {"6037-9912-3456-7890", "6037-99**-****-7890"},
      {"6037.9912.3456.7890", "6037.99**.****.7890"},
      {"6037,991234567890", "6037,99******7890"},
      {"6037\"991234567890", "6037\"99******7890"},
      {"6037\u00A09912\u2009345678\u200B90", "6037\u00A099**\u2009****78\u200B90"},
      {"6037\u2013991234567890", "6037\u201399******7890"},
      {"6037 , 991234567890", "6037 , 99******7890"},
      {"6037\u00859912\u2028345678\u034F90", "6037\u008599**\u2028****78\u034F90"},
      {"6037\u31649912345678\uFE0F90", "6037\u316499******78\uFE0F90"},
      // The request line's `?` may stand for a digit it cannot carry.
      {"6037?9912?3456?7890", "6037?9***?****?7890"},
      {"????? ??2?6 ?1??? ?-089112", "????? ??*?* ?*??? ?-**9112"},
      {"6037\\\"991234567890", "6037\\\"99******7890"},
      // JSON escapes count as what they spell.
      {"6037\\u00209912\\u00203456\\u00207890", "6037\\u002099**\\u0020****\\u00207890"},
      {"\\u0036037991234567890", "\\u003603799******7890"},  // an escaped 6 and 15 digits
      // Digits of other scripts, and mixed.
      {"\u06F6\u06F0\u06F3\u06F7\u06F9\u06F9\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8"
       "\u06F9\u06F0",
       "\u06F6\u06F0\u06F3\u06F7\u06F9\u06F9******\u06F7\u06F8\u06F9\u06F0"},
      {"\u0666\u0660\u0663\u0667991234567890", "\u0666\u0660\u0663\u066799******7890"},
      {"\uFF16\uFF10\uFF13\uFF17\uFF19\uFF19\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17",
       "\uFF16\uFF10\uFF13\uFF17\uFF19\uFF19***\uFF14\uFF15\uFF16\uFF17"},
      // Digits beside a number: no card number in the run shows more than its first 6 and last 4.
      {"12345 6037991234567890", "12345 6***********7890"},
      {"6037991234567890 12345", "603799********** *2345"},
      {"0825 4539 1488 0343 6467", "0825 45** **** **** 6467"},
      {"card 15 - 4539 1488 0343 6467", "card 15 - 4539 **** **** 6467"},
      // Bullets, middle dots and the other punctuation of their classes part groups too.
      {"6274\u20221297\u20222619\u20227000", "6274\u202212**\u2022****\u20227000"},
      {"6274•1297•2619•7000", "6274•12**•****•7000"},
      {"6274·1297・2619∙7000", "6274·12**・****∙7000"},
      {"6274_1297#2619;7000", "6274_12**#****;7000"},
      {"6274+1297+2619+7000", "6274+1297+2619+7000"},  // a sum, not a number
      // A byte that is not UTF-8 (an older code page's no-break space, middle dot, bullet), or
      // the replacement character that decoding puts in its place, parts groups too.
      {"6274\xA0"
       "1297\xB7"
       "2619\x95"
       "7000",
       "6274\xA0"
       "12**\xB7"
       "****\x95"
       "7000"},
      {"6274\uFFFD1297\uFFFD2619\uFFFD7000", "6274\uFFFD12**\uFFFD****\uFFFD7000"},
      // Digits of scripts added lately (Kawi, Unicode 15).
      {"𑽖𑽒𑽗𑽔𑽑𑽒𑽙𑽗"
       "𑽒𑽖𑽑𑽙𑽗𑽐𑽐𑽐",
       "𑽖𑽒𑽗𑽔𑽑𑽒******"
       "𑽗𑽐𑽐𑽐"},
      // Letters, slashes and colons part numbers.
      {"6037991 x 234567890", "6037991 x 234567890"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskCardNumbers(c.text), c.shown) << c.text;
}

// The field never shows more of the line's number than its first 6 and last 4 digits, even where
// the value has lost a digit of it.
TEST(FieldTextTest, ShowsNoMoreThanTheLinesNumberAllows) {
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {R"("PAN": "6037991234567893",)", "603799******7893"},
      {R"("PAN":"6037991234567893",)", "03799******7893"},  // no blank after the colon
      {R"("PAN":"6037991234567",)", "03799***4567"},        // the value keeps 12 digits
      {"PAN 6037991234567893", "AN 603799******7893"},      // no colon
      {R"("PAN": "6037,991234567893",)", "603799******7893"},
      {R"("PAN": "6037 9912 3456 7893",)", "6037 99** **** 7893"},
      {R"("PAN": "603799******7893",)", "603799******7893"},
      {R"("PAN": "",)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldText(c.line, true), c.shown) << c.line;
}

TEST(MaskCardNumbersInTest, MasksAPartAsItsLineIs) {
  const std::string line = R"("PAN":"6037991234567893",)";
  EXPECT_EQ(MaskCardNumbersIn(line, "037991234567893"), "03799******7893");  // the value
  EXPECT_EQ(MaskCardNumbersIn(line, "PAN"), "PAN");                          // the name
  EXPECT_EQ(MaskCardNumbersIn(line, "12345"), "*****");  // not from the line: nothing shown
  EXPECT_EQ(MaskCardNumbersIn(R"("ReqID": "12345",)", "12345"), "12345");  // no card number
}

TEST(HoldsCardNumberTest, AnyRunInTheCardNumberFieldElsewhereByLuhnsCheck) {
  const struct {
    const char* text;
    bool in_card_field;
    bool elsewhere;
  } cases[] = {
      {"6037991234567893", true, true},  // passes Luhn's check
      {"6037991234567890", true, false},
      {"6037,9912,3456,7893", true, true},
      {"\u06F4\u06F1\u06F1\u06F1 \u06F1\u06F1\u06F1\u06F1 \u06F1\u06F1\u06F1\u06F1 "
       "\u06F1\u06F1\u06F1\u06F1",
       true, true},
      {"603799123456", false, false},
      {"2026-12-16 10:20:30", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HoldsCardNumber(c.text, true), c.in_card_field) << c.text;
    EXPECT_EQ(HoldsCardNumber(c.text, false), c.elsewhere) << c.text;
  }
}

TEST(ConcealCardNumbersTest, KeepsScriptSeparatorsAndLength) {
  const struct {
    std::string text;
    std::string concealed;
    int count;
  } cases[] = {
      {"6037-9912-3456-7893", "6037-9900-0001-7893", 1},
      {"\u06F6\u06F0\u06F3\u06F7\u06F9\u06F9\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8"
       "\u06F9\u06F3",
       "\u06F6\u06F0\u06F3\u06F7\u06F9\u06F9\u06F0\u06F0\u06F0\u06F0\u06F0\u06F1\u06F7\u06F8"
       "\u06F9\u06F3",
       1},
      {"603799123456", "603799123456", 0},
      // An escaped digit stays escaped, as long as it was.
      {"603799\\u00311234567893", "603799\\u00300000037893", 1},
      {"6037-9912-3456-7893 and 4111111111111111", "6037-9900-0001-7893 and 4111110000091111", 2},
  };
  for (const auto& c : cases) {
    const ConcealedText concealed = ConcealCardNumbers(c.text);
    EXPECT_EQ(concealed.text, c.concealed) << c.text;
    EXPECT_EQ(concealed.count, c.count) << c.text;
  }
}

// A hidden digit with no zero of its own (another digit, a code point the tables do not know)
// becomes a decimal digit as long in bytes, or in escape; the runs and their check stay.
TEST(ConcealCardNumbersTest, DigitsOfNoScriptBecomeDecimalDigitsAsLong) {
  const struct {
    std::string text;
    std::string concealed;
  } cases[] = {
      {After("4539148803436467", "\0"sv), After("4539140000096467", "\0"sv)},
      {"453914\u00B9\u00B2\u00B3\u2074\u2075\u2460\u2461\u2462\u24EA\u0378\U000E0080"
       "\uFFFF6467",
       "453914\u0660\u0660\u0660\uFF10\uFF10\uFF10\uFF10\uFF10\uFF10\u0660\U0001D7CE"
       "\uFF186467"},
      {"453914\\u00b9\\u0378\\udb40\\udc80\\u2460000036467",
       "453914\\u0030\\u0030\\ud835\\udfce\\u0030000076467"},
  };
  for (const auto& c : cases) {
    const auto [concealed, count] = ConcealCardNumbers(c.text);
    EXPECT_EQ(concealed, c.concealed) << c.text;
    EXPECT_EQ(concealed.size(), c.text.size()) << c.text;
    EXPECT_EQ(HoldsCardNumber(concealed, false), HoldsCardNumber(c.text, false)) << c.text;
    EXPECT_EQ(count, 1) << c.text;
  }
}

}  // namespace
}  // namespace cardreader
