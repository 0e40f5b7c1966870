// Card numbers as services, tills and people write them never leave in the clear: a seeded
// run of the property that the fuzz target card_leaks_fuzz runs on a fuzzer's choices.
#include <gtest/gtest.h>

#include "card_leaks.h"

namespace cardreader::leaks {
namespace {

TEST(CardLeaksTest, NoOutputShowsTheDigitsBetweenTheFirstSixAndTheLastFour) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SeededChoices choose(seed);
    const std::string broken = Check(choose);
    EXPECT_TRUE(broken.empty()) << "seed " << seed << ": " << broken;
  }
}

// Each writing seen from services and tills, in every place of the case.
TEST(CardLeaksTest, NoneOfTheWritingsSeenShowsThem) {
  const std::vector<Writing>& seen = SeenWritings();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SeededChoices choose(seed);
      const std::string broken = Check(choose, seen[i]);
      EXPECT_TRUE(broken.empty()) << "writing " << i << ", seed " << seed << ": " << broken;
    }
  }
}

}  // namespace
}  // namespace cardreader::leaks
