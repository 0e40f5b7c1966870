// Reply bytes as text.
#include <gtest/gtest.h>

#include "exchange/utf8.h"

namespace cardreader {
namespace {

TEST(Utf8Test, InvalidBytesBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(ToValidUtf8("ok \xD9\xBE"), "ok \xD9\xBE");
  // The literal is split because a hex escape takes in each hex digit that follows: "\xFFb" would
  // be one escape.
  EXPECT_EQ(ToValidUtf8("a\xFF"
                        "b"),
            "a" + replacement + "b");
  EXPECT_EQ(ToValidUtf8("\xD9"), replacement);                                      // truncated
  EXPECT_EQ(ToValidUtf8("\xC0\x80"), replacement + replacement);                    // overlong NUL
  // These bytes would decode to U+D800; each bad byte gets its own replacement.
  EXPECT_EQ(ToValidUtf8("\xED\xA0\x80"), replacement + replacement + replacement);  // surrogate
  // The explicit length keeps the string from ending at its leading NUL.
  EXPECT_EQ(ToValidUtf8(std::string("\0x", 2)), std::string("\0x", 2));             // NUL is valid
}

}  // namespace
}  // namespace cardreader
