// The rule book: which rule answers a request, in turn, and how often each must be used.
#include <gtest/gtest.h>

#include "sim_rules_fixture.h"

namespace cardreader {
namespace {

using sim_test::Request;
using sim_test::Rules;

// The first rule that matches a request answers it; a sequence answers in turn and then keeps
// its last answer; what no rule matches gets the default.
TEST(SimRulesTest, TheFirstMatchingRuleAnswersInTurn) {
  sim::RuleBook rules = Rules(R"({"rules": [
    {"name": "third", "match": {"request": 3}, "answer": "device:130"},
    {"name": "range", "match": {"amount": {"from": 10, "to": 20}}, "answer": ["bank:1", "bank:2"]},
    {"name": "till", "match": {"pc_id": "9", "amount": {"ends_with": "5"}}, "answer": "silent",
     "delay_ms": {"from": 5, "to": 7}}],
    "default": {"answer": {"outcome": "approved", "delay_ms": 3}}})");
  sim::Tally tally;
  const struct {
    std::optional<std::string> amount;
    std::optional<std::string> pc_id;
    const char* rule;
    const char* answer;
  } requests[] = {
      {"15", "1", "range", "bank:1"},
      {"15", "9", "range", "bank:2"},
      {"15", "9", "third", "device:130"},
      {"25", "9", "till", "silent"},
      {"012", {}, "range", "bank:2"},
      {"1,6", "9", "default", "approved"},
      {{}, {}, "default", "approved"},
      {"21", "9", "default", "approved"},
      // Amounts of any length compare as numbers.
      {std::string(30, '0') + "16", "1", "range", "bank:2"},
      {"18446744073709551631", "1", "default", "approved"},
      {"1" + std::string(40, '0') + "5", "9", "till", "silent"},
  };
  std::uint64_t number = 0;
  for (const auto& r : requests) {
    std::string line = R"({"ServiceCode":"1")";
    if (r.amount) line += R"(,"Amount":")" + *r.amount + "\"";
    if (r.pc_id) line += R"(,"PcID":")" + *r.pc_id + "\"";
    const sim::Choice choice =
        sim::Choose(rules, sim::ReadReceivedRequest(line + "}"), ++number, tally);
    EXPECT_EQ(choice.rule, r.rule) << number;
    EXPECT_EQ(choice.answer.name, r.answer) << number;
    if (choice.rule == "till") {
      EXPECT_GE(choice.delay.count(), 5);
      EXPECT_LE(choice.delay.count(), 7);
    } else if (choice.rule == "default") {
      EXPECT_EQ(choice.delay.count(), 3);
    }
  }
}

// Every member matches exactly or by a regular expression (a full match), the amount also by a
// range or its last digits; a range from 0 to 0 takes the amount 0.
TEST(SimRulesTest, MembersMatchByTextRegexRangeAndLastDigits) {
  const sim::RuleBook rules = Rules(R"({"rules": [
    {"name": "zero", "match": {"amount": {"from": 0, "to": 0}}, "answer": "device:110"},
    {"name": "invoice", "match": {"merchant_msg": {"regex": "INV-[0-9]{4}"}}, "answer": "bank:12"},
    {"name": "payer", "match": {"payer_id": "109", "service_code": "1"}, "answer": "bank:13"},
    {"name": "till", "match": {"pc_id": {"regex": "12.."}, "amount": {"ends_with": "77"}},
     "answer": "bank:14"}]})");
  const struct {
    std::string line;
    const char* rule;
  } cases[] = {
      {Request("0"), "zero"},
      {Request("000"), "zero"},
      {Request("10"), "default"},
      {Request("5", "1", "INV-2026"), "invoice"},
      {Request("5", "1", "INV-2026 and more"), "default"},  // a full match only
      {Request("5", "1", "xINV-2026"), "default"},
      {R"({"ServiceCode":"1","Amount":"5","PayerId":"109"})", "payer"},
      {R"({"ServiceCode":"2","Amount":"5","PayerId":"109"})", "default"},
      {Request("177", "1299"), "till"},
      {Request("177", "129"), "default"},
      {Request("178", "1299"), "default"},
      {"not json", "default"},
  };
  sim::Tally tally;
  for (const auto& c : cases) {
    EXPECT_EQ(sim::Choose(rules, sim::ReadReceivedRequest(c.line), 1, tally).rule, c.rule)
        << c.line;
  }
}

// A rule's "times" is checked at the end of the run: exactly, at least, at most, or a range.
TEST(SimRulesTest, CountsOutsideTheirTimesAreFindingsNamingTheRule) {
  const sim::RuleBook rules = Rules(R"({"rules": [
    {"name": "twice", "match": {"amount": "1"}, "times": 2, "answer": "approved"},
    {"name": "never", "match": {"amount": "2"}, "times": 0, "answer": "approved"},
    {"name": "some", "match": {"amount": "3"}, "times": {"min": 1}, "answer": "approved"},
    {"name": "few", "match": {"amount": "4"}, "times": {"min": 1, "max": 2}, "answer": "approved"}
  ]})");
  sim::Tally tally;
  for (const char* amount : {"1", "2", "4", "4", "4"}) {
    sim::Choose(rules, sim::ReadReceivedRequest(Request(amount)), 1, tally);
  }
  EXPECT_EQ(
      sim::UnmetCounts(rules, tally),
      (std::vector<std::string>{"the rule \"twice\" was used 1 time: it must be used 2",
                                "the rule \"never\" was used 1 time: it must be used 0",
                                "the rule \"some\" was used 0 times: it must be used at least 1",
                                "the rule \"few\" was used 3 times: it must be used 1 to 2"}));
}

}  // namespace
}  // namespace cardreader
