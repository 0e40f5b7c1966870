// The simulator's check of a request against the one this tool sends.
#include <gtest/gtest.h>

#include "exchange/utf8.h"
#include "inspection/request_check.h"
#include "param_name.h"
#include "sale_texts.h"

namespace cardreader::sim {
namespace {

using testing_support::kDefaultRequest;
using testing_support::RequestCarrying;

// The request constants carry no line end, so each row adds this itself. Leaving it off would add
// a line-end finding to the one a row is about.
const std::string kCrLf = "\r\n";

struct Expected {
  int line;
  const char* member;
  const char* says;  // a part of the finding's text
};

// One row of the suite. ParamName reads `name` to label the test, so names must be unique and fit
// for a GoogleTest name. Empty `findings` means the check must give none.
struct CheckCase {
  const char* name;
  std::string received;
  std::vector<Expected> findings;  // in the order the check gives them
};

class RequestCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(RequestCheckTest, FindsEveryDifferenceFromTheReference) {
  const CheckedRequest checked = CheckRequest(GetParam().received);
  std::string all;
  for (const RequestFinding& f : checked.findings) {
    all += std::to_string(f.line) + " " + f.member + ": " + f.text + "\n";
  }
  // This has to be an ASSERT: the loop runs to the size of the check's list and indexes the
  // expected one with it, so going on after a mismatch could read past its end.
  ASSERT_EQ(checked.findings.size(), GetParam().findings.size()) << all;
  for (std::size_t i = 0; i < checked.findings.size(); ++i) {
    const Expected& expected = GetParam().findings[i];
    EXPECT_EQ(checked.findings[i].line, expected.line) << all;
    EXPECT_EQ(checked.findings[i].member, expected.member) << all;
    EXPECT_NE(checked.findings[i].text.find(expected.says), std::string::npos) << all;
    // Standard error and the journal take every finding as it is: whole characters only.
    EXPECT_EQ(ToValidUtf8(checked.findings[i].text), checked.findings[i].text) << all;
  }
}

// Byte positions count from 1. The text up to Amount's opening quote takes 30 bytes, so the value
// starts at byte 31 and the stray byte after "10" is byte 33. In AHalfCharacterAtTheCut, 59 blanks
// put the first two-byte digit at bytes 60 and 61 of the rest; the expected quote has a blank
// straight before its dots, so no half character is left. A misspelt PayerID gives no second
// finding for a missing PayerId.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestCheckTest,
    testing::Values(
        CheckCase{"TheReference", kDefaultRequest + kCrLf, {}},
        CheckCase{"OtherAmountsAndAMessage",
                  R"({"ServiceCode" :"1","Amount":"0250","PayerId":"108","PcID":"77",)"
                  R"("MerchantMsg":"table 4"})" +
                      kCrLf,
                  {}},
        CheckCase{"BlanksBetweenTokensAreNoFinding",
                  R"({ "ServiceCode": "1", "Amount": "5", "PayerId": "108", "PcID": "1234", )"
                  R"("MerchantMsg": "" })" +
                      kCrLf,
                  {}},
        CheckCase{"LfAlone",
                  kDefaultRequest + "\n",
                  {{1, "", "the line ends with LF alone: the reference ends it with CR LF"}}},
        CheckCase{"NoLineEnd", kDefaultRequest, {{1, "", "the request has no line end"}}},
        CheckCase{"BytesAfterTheLine",
                  kDefaultRequest + kCrLf + "\r\n",
                  {{2, "", "2 bytes after the request line (\"\\x0D\\x0A\")"}}},
        CheckCase{"ASecondRequest",
                  kDefaultRequest + kCrLf + kDefaultRequest + kCrLf,
                  {{2, "", "...\"): the reference sends one request a connection"}}},
        CheckCase{"NotUtf8",
                  RequestCarrying("10\xFF") + kCrLf,
                  {{1, "", "bytes that are not UTF-8, the first at byte 33"},
                   {1, "", "not a JSON object (parse error"}}},
        CheckCase{"AHalfCharacterAtTheCut",
                  kDefaultRequest + kCrLf + std::string(59, ' ') + "\u06F1\u06F1",
                  {{2, "", " ...\"): the reference sends nothing after its CR LF"}}},
        CheckCase{"PersianDigits",
                  RequestCarrying("\u06F1\u06F0") + kCrLf,
                  {{1, "", "a character outside ASCII (U+06F1) at byte 31"},
                   {1, "Amount", "Amount \"\u06F1\u06F0\" holds \"\u06F1\":"}}},
        CheckCase{"NotJson",
                  "SALE 1000\r\n",
                  {{1, "", "not a JSON object (parse error at line 1, column 1"}}},
        CheckCase{"AnArray", "[1000]\r\n", {{1, "", "not a JSON object (it is an array"}}},
        CheckCase{
            "MisspeltMissingAndUnknown",
            R"({"ServiceCode" :"1","Amount":"1000","PayerID":"108","PcID":"1234","Tip":"5"} )" +
                kCrLf,
            {{1, "PayerID", "the member \"PayerID\" is spelt \"PayerId\" in the reference"},
             {1, "Tip", "a member \"Tip\" that the reference does not have"},
             {1, "MerchantMsg", "no member MerchantMsg: the reference has \"MerchantMsg\":\"\""}}},
        CheckCase{
            "TwiceTheSameMember",
            R"({"ServiceCode" :"1","Amount":"1000","PayerId":"108","PcID":"1234",)"
            R"("MerchantMsg":"","Amount":"2000"} )" +
                kCrLf,
            {{1, "Amount", "Amount comes more than once: a JSON reader keeps the last, \"2000\""}}},
        CheckCase{
            "AnotherOrder",
            R"({"Amount":"1000","ServiceCode" :"1","PayerId":"108","PcID":"1234","MerchantMsg":""})" +
                kCrLf,
            {{1, "",
              "the members come in the order Amount, ServiceCode, PayerId, PcID, "
              "MerchantMsg: the reference has ServiceCode, Amount, PayerId, PcID, "
              "MerchantMsg"}}},
        CheckCase{
            "ValuesOfAnotherForm",
            R"({"ServiceCode" :"2","Amount":1000,"PayerId":"a108","PcID":null,"MerchantMsg":""})" +
                kCrLf,
            {{1, "ServiceCode", "ServiceCode \"2\": the reference (a sale) has \"1\""},
             {1, "Amount", "Amount is a number, 1000: the reference has a string, \"1000\""},
             {1, "PayerId", "PayerId \"a108\" is not ASCII digits: the reference has \"108\""},
             {1, "PcID", "PcID is null, null: the reference has a string, \"1234\""}}}),
    ParamName());

// The amounts a point-of-sale program may get wrong, each named for what it holds.
TEST(RequestCheckTest, SaysWhatIsWrongWithAnAmount) {
  // Each amount must give one finding and no more: "1,000" is reported for its comma and not again
  // for being other than digits. "000" is all digits and still gets a finding.
  const std::pair<const char*, const char*> cases[] = {
      {"1,000", "Amount \"1,000\" holds \",\", a thousands separator"},
      {"10.50", "Amount \"10.50\" holds \".\", a decimal point"},
      {" 1000", "Amount \" 1000\" holds \" \""},
      {"", "Amount \"\" is empty"},
      {"000", "Amount \"000\" is no amount to charge"},
  };
  for (const auto& [amount, says] : cases) {
    const CheckedRequest checked = CheckRequest(RequestCarrying(amount) + kCrLf);
    ASSERT_EQ(checked.findings.size(), 1u) << amount;
    EXPECT_EQ(checked.findings[0].member, "Amount");
    EXPECT_NE(checked.findings[0].text.find(says), std::string::npos) << checked.findings[0].text;
    // What a service answers is the service's to say: the check names no simulator behaviour.
    EXPECT_EQ(checked.findings[0].text.find("simulator"), std::string::npos);
  }
}

// RequestMembers keeps what an ordinary JSON map would lose: the order in the text and both
// entries for "b".
TEST(RequestCheckTest, ReadsMembersInTheirOrderWithDuplicates) {
  const auto members = RequestMembers(R"({"b":"1","a":{"x":[2]},"b":3})");
  ASSERT_TRUE(members);
  // The last field is true for a value written as a JSON string, which tells "1" from a bare 3. A
  // nested object is kept as its JSON text.
  const std::vector<RequestMember> expected{
      {"b", "1", true}, {"a", R"({"x":[2]})", false}, {"b", "3", false}};
  EXPECT_EQ(*members, expected);
  // Of two members with one name the last wins, so "b" gives 3 and not 1. An absent name gives a
  // null pointer, which a caller must test before using `->`.
  EXPECT_EQ(FindMember(*members, "b")->value, "3");
  EXPECT_EQ(FindMember(*members, "c"), nullptr);
  const auto broken = RequestMembers("{\"a\":}");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("syntax error"), std::string::npos) << broken.error();
}

// A request cut in mid-number (at the line limit, or by a client that left) is quoted where the
// reader stopped with the number's first 6 digits only: its last 4 are not there to show.
TEST(RequestCheckTest, ARequestCutInANumberShowsItsFirstSixOnly) {
  // The MerchantMsg string is never closed and no line end follows, so the JSON reader runs out of
  // input right after the digits.
  const std::string start = R"({"ServiceCode":"1","MerchantMsg":")" + std::string(40, 'x');
  // The first cut leaves 10 digits, fewer than the 13 of the shortest number MaskCardNumbers
  // masks, so a rule that looks for whole card numbers would not catch them. The second leaves all
  // 16.
  for (const std::string& cut : {start + "4539148803", start + "4539148803436467"}) {
    const CheckedRequest checked = CheckRequest(cut);
    std::string said;
    for (const RequestFinding& finding : checked.findings) said += finding.text + "\n";
    EXPECT_NE(said.find("453914****"), std::string::npos) << said;
    // Seven digits: this fails as soon as one digit beyond the first six is shown.
    EXPECT_EQ(said.find("4539148"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace cardreader::sim
