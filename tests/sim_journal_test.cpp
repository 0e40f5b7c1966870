// The simulator's journal: what standard error quotes of a finding.
#include <gtest/gtest.h>

#include <string>

#include "exchange/utf8.h"
#include "journal.h"
#include "param_name.h"

namespace cardreader::sim {
namespace {

constexpr std::size_t kMost = kMostQuotedInAMessage;
const std::string kPrefix = "request 7, line 1: ";

struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;  // what follows the prefix
};

class FindingQuoteTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(FindingQuoteTest, QuotesABoundedExcerptBetweenCharacters) {
  const QuoteCase& c = GetParam();
  const std::string line = FindingLine(7, {1, "", c.text});
  EXPECT_EQ(line, kPrefix + c.quoted);
  EXPECT_EQ(ToValidUtf8(line), line);
}

const std::string kCut = "\u2026 (";

INSTANTIATE_TEST_SUITE_P(
    Cuts, FindingQuoteTest,
    testing::Values(
        QuoteCase{"most_bytes", std::string(kMost, 'x'), std::string(kMost, 'x')},
        QuoteCase{"most_bytes_and_one", std::string(kMost + 1, 'x'),
                  std::string(kMost, 'x') + kCut + "1 byte more)"},
        // A two-byte character across the bound goes whole into the rest.
        QuoteCase{"character_across_the_bound", std::string(kMost - 1, 'x') + "\u00e9yz",
                  std::string(kMost - 1, 'x') + kCut + "4 bytes more)"},
        // Masked before the cut: the digits left before it are the ones shown whole anyway.
        QuoteCase{"card_number_across_the_bound", std::string(kMost - 8, 'x') + "4111111111111111",
                  std::string(kMost - 8, 'x') + "411111**" + kCut + "8 bytes more)"}),
    ParamName());

}  // namespace
}  // namespace cardreader::sim
