// Card numbers as they may be shown.
#include <gtest/gtest.h>

#include "exchange/card_number.h"

namespace cardreader {
namespace {

// A value of 13 to 19 digits and nothing else keeps its first 6 and last 4, with one star for each
// digit between: 16 digits give 6 stars. Any other value must come back unchanged, even a number
// in groups of four.
TEST(MaskedPanTest, MasksOnlyBareCardNumbers) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {"6037991234567890", "603799******7890"},
      {"6037991234567", "603799***4567"},                // 13 digits
      {"6037991234567890123", "603799*********0123"},    // 19 digits
      {"603799123456", "603799123456"},                  // 12: not a card number
      {"60379912345678901234", "60379912345678901234"},  // 20
      {"603799******7890", "603799******7890"},          // already masked
      {"6037 9912 3456 7890", "6037 9912 3456 7890"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedPan(c.value), c.shown) << c.value;
}

TEST(MaskCardNumbersTest, MasksEveryCardNumberInALine) {
  EXPECT_EQ(MaskCardNumbers(R"("PAN": "6037991234567890",)"), R"("PAN": "603799******7890",)");
  // The slash ends the first number, so each is masked by its own length: 6 stars for 16 digits, 3
  // for 13.
  EXPECT_EQ(MaskCardNumbers("6037991234567890/6219861234567"), "603799******7890/621986***4567");
  EXPECT_EQ(MaskCardNumbers(R"("ReqID": "123456789012",)"), R"("ReqID": "123456789012",)");
  EXPECT_EQ(MaskCardNumbers("12345678901234567890"), "12345678901234567890");  // 20 digits
  EXPECT_EQ(MaskCardNumbers(""), "");
}

}  // namespace
}  // namespace cardreader
