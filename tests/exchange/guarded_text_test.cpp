// The guard at every output: card numbers hidden line by line whatever built the text, what the
// builders hid already as it was; and the JSON reader's errors, which quote their input in their
// own way, told with the project's quoting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "exchange/guarded_text.h"
#include "inspection/json_error.h"
#include "param_name.h"

namespace cardreader {
namespace {

// A card number, and its twin: the same first 6 and last 4 digits, every digit between other.
constexpr const char* kNumber = "4539148803436467";
constexpr const char* kTwin = "4539149914546467";

std::string With(std::string text, const std::string& number) {
  for (std::size_t at; (at = text.find("{N}")) != std::string::npos;) text.replace(at, 3, number);
  return text;
}

TEST(GuardedTextTest, HidesWhatTheBuilderLeftAndKeepsWhatItHid) {
  const struct {
    TextKind kind;
    const char* text;
    const char* guarded;
  } cases[] = {
      {TextKind::kPlain, "card 4539148803436467\n", "card 453914******6467\n"},
      {TextKind::kPlain, "4539 1488 0343 6467", "4539 14** **** 6467"},
      {TextKind::kPlain, "453914******6467 and 603799***4567\n",
       "453914******6467 and 603799***4567\n"},
      // A long reference that no card number could be: left as its builder showed it.
      {TextKind::kPlain, "ReqID 1234567890123457\n", "ReqID 1234567890123457\n"},
      // Lines are read one by one, as the rule reads a text.
      {TextKind::kPlain, "4539148803\n436467\n", "4539148803\n436467\n"},
      {TextKind::kPlain, "4539148803436467\n4539148803436467",
       "453914******6467\n453914******6467"},
      {TextKind::kJson, R"({"pan":"4539148803436467"})", R"({"pan":"4539140000096467"})"},
      {TextKind::kJson, R"({"pan":"453914\u0038803436467"})", R"({"pan":"453914\u0030000096467"})"},
      {TextKind::kJson, R"({"pan":"4539140000096467"})", R"({"pan":"4539140000096467"})"},
      // A reply's own escape, kept in a recording's JSON string: read as the digit it spells.
      {TextKind::kJson, R"({"text":"\\u0034539148803436467"})",
       R"({"text":"\\u0034539140000096467"})"},
      {TextKind::kJson, R"({"text":"\\u0034539140000096467"})",
       R"({"text":"\\u0034539140000096467"})"},
      {TextKind::kJson, R"({"id":1234567890123457})", R"({"id":1234567890123457})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GuardedText(c.text, c.kind), c.guarded) << c.text;
  }
}

TEST(GuardedTextTest, AnOutputGuardsWholeLinesHoweverTheyAreWritten) {
  std::vector<std::string> written;
  {
    GuardedOutput output(TextKind::kPlain, [&](std::string_view bytes) {
      written.emplace_back(bytes);
      return true;
    });
    // A number cut across writes is put together before it is looked at.
    EXPECT_TRUE(output.Write("card 45391488"));
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(output.Write("03436467\nnext 4539"));
    EXPECT_TRUE(output.Write("148803436467"));
  }  // the last line, without its line end, goes out as it stands
  EXPECT_EQ(written,
            (std::vector<std::string>{"card 453914******6467\n", "next 453914******6467"}));

  GuardedOutput failing(TextKind::kPlain, [](std::string_view) { return false; });
  EXPECT_TRUE(failing.Write("no line end yet"));
  EXPECT_FALSE(failing.Write(", now\n"));
}

struct JsonErrorCase {
  std::string name;
  std::string input;  // with {N} for the card number
};

class JsonErrorTest : public testing::TestWithParam<JsonErrorCase> {};

// The reader's message for `input`, told as the programs tell it.
std::string ErrorFor(const std::string& input) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(input);
    ADD_FAILURE() << "parsed: " << parsed.dump();
  } catch (const nlohmann::json::exception& error) {
    return JsonErrorText(error, input);
  }
  return {};
}

TEST_P(JsonErrorTest, SaysWhereItStoppedWithoutTheNumber) {
  const std::string text = ErrorFor(With(GetParam().input, kNumber));
  EXPECT_EQ(text, ErrorFor(With(GetParam().input, kTwin)));
  EXPECT_EQ(text.find("<U+"), std::string::npos) << text;
  EXPECT_EQ(text.find("[json.exception"), std::string::npos) << text;
  EXPECT_NE(text.find("byte"), std::string::npos) << text;
}

// A control character or a blank that JSON refuses, inside the number or after it; the number
// cut by it (the reader stops there), or whole before it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, JsonErrorTest,
    testing::Values(JsonErrorCase{"TabAfter", "{\"Amount\":\"{N}\t\"}"},
                    JsonErrorCase{"TabInside", "{\"Amount\":\"45391488\t03436467\"}"},
                    JsonErrorCase{"CarriageReturnAfter", "{\"Amount\":\"{N}\r\"}"},
                    JsonErrorCase{"ControlAfter", "{\"Amount\":\"{N}\x01\"}"},
                    JsonErrorCase{"BareNumberCut", "{\"Amount\":{N}x}"},
                    JsonErrorCase{"SecondLine", "{\"rules\":[\n{\"name\":\"{N}\t\"}]}"},
                    JsonErrorCase{"EndOfInput", "{\"Amount\":\"{N}"}),
    ParamName());

}  // namespace
}  // namespace cardreader
