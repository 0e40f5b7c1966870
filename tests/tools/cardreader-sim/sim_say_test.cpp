// What the simulator says on standard error of a long text.
#include <gtest/gtest.h>

#include <string>

#include "exchange/utf8.h"
#include "param_name.h"
#include "tools/cardreader-sim/say.h"

namespace cardreader::sim {
namespace {

struct QuoteCase {
  const char* name;
  std::string text;
  std::string said;  // between the program's name and the line end
};

class MessageQuoteTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(MessageQuoteTest, QuotesABoundedExcerptBetweenCharacters) {
  const QuoteCase& c = GetParam();
  const std::string line = MessageLine(c.text);
  EXPECT_EQ(line, "cardreader-sim: " + c.said + "\n");
  EXPECT_EQ(ToValidUtf8(line), line);
}

const std::string kCut = "\u2026 (";

INSTANTIATE_TEST_SUITE_P(
    Cuts, MessageQuoteTest,
    testing::Values(
        QuoteCase{"most_bytes", std::string(kMostSaid, 'x'), std::string(kMostSaid, 'x')},
        QuoteCase{"most_bytes_and_one", std::string(kMostSaid + 1, 'x'),
                  std::string(kMostSaid, 'x') + kCut + "1 byte more)"},
        // A two-byte character across the bound goes whole into the rest.
        QuoteCase{"character_across_the_bound", std::string(kMostSaid - 1, 'x') + "\u00e9yz",
                  std::string(kMostSaid - 1, 'x') + kCut + "4 bytes more)"},
        // Masked before the cut: the digits left before it are the ones shown whole anyway.
        QuoteCase{"card_number_across_the_bound",
                  std::string(kMostSaid - 8, 'x') + "4111111111111111",
                  std::string(kMostSaid - 8, 'x') + "411111**" + kCut + "8 bytes more)"},
        // Escaped after the cut: an escape is never cut in two.
        QuoteCase{"control_byte_before_the_bound", std::string(kMostSaid - 1, 'x') + "\x01yz",
                  std::string(kMostSaid - 1, 'x') + "\\x01" + kCut + "2 bytes more)"}),
    ParamName());

}  // namespace
}  // namespace cardreader::sim
