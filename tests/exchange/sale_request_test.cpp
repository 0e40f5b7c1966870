// The request line and the port, as they go out.
#include <gtest/gtest.h>

#include "exchange/sale_request.h"
#include "sale_texts.h"

namespace cardreader {
namespace {

using testing_support::kDefaultRequest;
using testing_support::RequestCarrying;

TEST(SaleRequestLineTest, OrdinaryAmountsGoOutAsTyped) {
  EXPECT_EQ(SaleRequestLine("1000"), kDefaultRequest);
  EXPECT_EQ(SaleRequestLine("1000").size() + 2, 86u);  // with CR LF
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

TEST(PortFromTextTest, TakesTheLow16BitsOfTheCode) {
  const struct {
    const char* text;
    std::uint16_t port;
  } cases[] = {
      {"1024", 1024},
      {"(1024)", 1024},
      {"1,024", 1024},
      {"$400", 1024},
      {"0x400", 1024},
      {"-1", 65535},
      {"65536", 0},
      {"65537", 1},
      {"", 0},
      {"port", 0},
      {"0", 0},
      {"65535", 65535},
      // Persian and Arabic-Indic digits are the digits they are, in every place a digit goes.
      {"\u06F1\u06F0\u06F2\u06F4", 1024},
      {"\u0661\u0660\u0662\u0664", 1024},
      {"\u06F1"
       "0\u0662"
       "4",
       1024},
      {"-\u06F1", 65535},
      {"0x\u06F4\u06F0\u06F0", 1024},
      {"\u06F7\u06F0\u06F0\u06F0\u06F0", 4464},
      {"\u06F6\u06F5\u06F5\u06F3\u06F6", 0},
      // The Persian thousands separator and the Arabic comma read as the comma they are.
      {"\u06F1\u066C\u06F0\u06F2\u06F4", 1024},
      {"\u0661\u060C\u0660\u0662\u0664", 1024},
      {"1\u066C"
       "024",
       1024},
      {"(\u06F1\u066C\u06F0\u06F2\u06F4)", 1024},
      {"\u06F7\u06F0\u066C\u06F0\u06F0\u06F0", 4464},
      // The Arabic decimal separator is no comma: the text stays no number.
      {"\u06F1\u066B\u06F0\u06F2\u06F4", 0},
      // Other digits and stray bytes still make no number.
      {"\uFF11\uFF10\uFF12\uFF14", 0},  // fullwidth
      {"\u0967\u0966\u0968\u096A", 0},  // Devanagari
      {"\xFF"
       "1024",
       0},
      {"\xDB"
       "1024",
       0},  // the first byte of a Persian digit alone
  };
  for (const auto& c : cases) EXPECT_EQ(PortFromText(c.text), c.port) << c.text;
}

}  // namespace
}  // namespace cardreader
