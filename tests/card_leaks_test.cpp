// Card numbers as services, tills and people write them never leave in the clear: a seeded
// run of the property that the fuzz target card_leaks_fuzz runs on a fuzzer's choices.
#include <gtest/gtest.h>

#include <random>

#include "card_leaks.h"

namespace cardreader::leaks {
namespace {

class Seeded final : public Choices {
 public:
  explicit Seeded(unsigned seed) : engine_(seed) {}
  std::size_t Below(std::size_t n) override {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
  }

 private:
  std::mt19937 engine_;
};

TEST(CardLeaksTest, NoOutputShowsTheDigitsBetweenTheFirstSixAndTheLastFour) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Seeded choose(seed);
    const std::string broken = Check(choose);
    EXPECT_TRUE(broken.empty()) << "seed " << seed << ": " << broken;
  }
}

// Each writing seen from services and tills, in every place of the case.
TEST(CardLeaksTest, NoneOfTheWritingsSeenShowsThem) {
  const std::vector<Writing>& seen = SeenWritings();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      Seeded choose(seed);
      const std::string broken = Check(choose, seen[i]);
      EXPECT_TRUE(broken.empty()) << "writing " << i << ", seed " << seed << ": " << broken;
    }
  }
}

}  // namespace
}  // namespace cardreader::leaks
