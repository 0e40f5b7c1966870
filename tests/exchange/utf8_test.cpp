// Reply bytes as text.
#include <gtest/gtest.h>

#include "exchange/utf8.h"

namespace cardreader {
namespace {

TEST(Utf8Test, InvalidBytesBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(ToValidUtf8("ok \xD9\xBE"), "ok \xD9\xBE");
  EXPECT_EQ(ToValidUtf8("a\xFF"
                        "b"),
            "a" + replacement + "b");
  EXPECT_EQ(ToValidUtf8("\xD9"), replacement);                                      // truncated
  EXPECT_EQ(ToValidUtf8("\xC0\x80"), replacement + replacement);                    // overlong NUL
  EXPECT_EQ(ToValidUtf8("\xED\xA0\x80"), replacement + replacement + replacement);  // surrogate
  EXPECT_EQ(ToValidUtf8(std::string("\0x", 2)), std::string("\0x", 2));             // NUL is valid
}

// The blanks within a line stop at a line end, a control character, a character that only
// looks thin (the zero-width non-joiner), text, and a blank cut short.
TEST(Utf8Test, BlanksAtTheStartOfALine) {
  const struct {
    std::string text;
    std::size_t blanks;
  } cases[] = {
      {"", 0},        {" \t\r", 3}, {"\u00A0\u2009\u200B\u202F\u205F\u3000\uFEFF x", 21},
      {" \n ", 1},    {" \x01", 1}, {" \u200C", 1},
      {"\u3000{", 3}, {" \xC2", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BlanksAtStart(c.text), c.blanks) << EscapedText(c.text, Escape::kAllButAscii);
}

}  // namespace
}  // namespace cardreader
