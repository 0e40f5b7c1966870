// The answer to a request as a plan of bytes, pause and end, made without a socket.
#include <gtest/gtest.h>

#include "sim_rules_fixture.h"
#include "tools/cardreader-sim/answer.h"

namespace cardreader {
namespace {

using sim_test::Request;
using sim_test::Rules;

// A per-till sequence is keyed by the PcID as sent: a number, an empty text and a request without
// one are three tills, and two numbers two, as a till that writes its PcID as a number is told
// apart from the others.
TEST(SimAnswerTest, PerTillKeysThePcIdAsSent) {
  const sim::RuleBook rules =
      Rules(R"({"rules": [{"per_till": true, "answer": ["approved", "bank:51"]}]})");
  const auto line = [](const std::string& pc_id) {
    return R"({"ServiceCode":"1","Amount":"1000","PayerId":"108")" + pc_id + "}";
  };
  const std::pair<std::string, const char*> cases[] = {
      {line(R"(,"PcID":"")"), "approved"},
      {line(R"(,"PcID":5)"), "approved"},
      {line(R"(,"PcID":6)"), "approved"},
      {line(""), "approved"},
      {line(R"(,"PcID":"5")"), "approved"},
      {line(R"(,"PcID":5)"), "bank:51"},
      {line(""), "bank:51"},
      {line(R"(,"PcID":"")"), "bank:51"},
  };
  sim::Tally tally;
  std::uint64_t number = 0;
  for (const auto& [request, answer] : cases) {
    ++number;
    const sim::Plan plan = sim::PlanAnswer(sim::ReadReceivedRequest(request), number, rules, tally,
                                           {number, "2026/12/16", "10:31:00"});
    EXPECT_EQ(plan.answer, answer) << request;
  }
}

// The pure answer: a plan of bytes, pauses and end, from the request and the run's state. Two
// tills interleaved keep sequences of their own where a rule says so; the request numbers run
// through the whole run; fixed fields replace the reply's values.
TEST(SimAnswerTest, PlansPerTillSequencesFixedFieldsAndEnds) {
  const sim::RuleBook rules = Rules(R"({"rules": [
    {"name": "retry", "match": {"amount": "3000"}, "per_till": true,
     "answer": ["approved", "bank:51"]},
    {"name": "shared", "match": {"amount": "4000"}, "answer": ["approved", "bank:51"]},
    {"name": "receipt", "match": {"amount": "5000"}, "fields": {"TraceNumber": "777001"},
     "answer": ["approved", {"outcome": "late-close", "fields": {"TerminalNo": "\"x"}}]},
    {"name": "quiet", "match": {"amount": "6000"}, "answer": "silent", "delay_ms": 9}]})");
  const struct {
    std::string line;
    const char* rule;
    const char* answer;
    sim::Plan::Kind kind;
    std::vector<std::string> in_reply;
    bool held;
  } cases[] = {
      {Request("3000", "1"),
       "retry",
       "approved",
       sim::Plan::Kind::kReply,
       {"\"ReqID\": \"1\"", "\"ReturnCode\": \"100\"", "\"PcID\": \"1\""},
       false},
      {Request("3000", "2"),
       "retry",
       "approved",
       sim::Plan::Kind::kReply,
       {"\"ReqID\": \"2\"", "\"ReturnCode\": \"100\"", "\"PcID\": \"2\""},
       false},
      {Request("3000", "1"),
       "retry",
       "bank:51",
       sim::Plan::Kind::kReply,
       {"\"ReqID\": \"3\"", "\"ReturnCode\": \"51\""},
       false},
      {Request("3000", "2"),
       "retry",
       "bank:51",
       sim::Plan::Kind::kReply,
       {"\"ReqID\": \"4\"", "\"ReturnCode\": \"51\""},
       false},
      {Request("4000", "1"), "shared", "approved", sim::Plan::Kind::kReply, {}, false},
      {Request("4000", "2"), "shared", "bank:51", sim::Plan::Kind::kReply, {}, false},
      {Request("5000"),
       "receipt",
       "approved",
       sim::Plan::Kind::kReply,
       {"\"TraceNumber\": \"777001\"", "\"TerminalNo\": \"98765432\""},
       false},
      {Request("5000"),
       "receipt",
       "late-close",
       sim::Plan::Kind::kReply,
       {"\"TraceNumber\": \"200008\"", R"("TerminalNo": "\"x")"},
       true},
      {Request("6000"), "quiet", "silent", sim::Plan::Kind::kSilent, {}, false},
      {Request("1,000"),
       "default",
       "device:104",
       sim::Plan::Kind::kReply,
       {"\"ReturnCode\": \"104\""},
       false},
  };
  sim::Tally tally;
  std::uint64_t number = 0;
  for (const auto& c : cases) {
    ++number;
    const sim::Plan plan = sim::PlanAnswer(sim::ReadReceivedRequest(c.line), number, rules, tally,
                                           {number, "2026/12/16", "10:31:00"});
    EXPECT_EQ(plan.rule, c.rule) << number;
    EXPECT_EQ(plan.answer, c.answer) << number;
    EXPECT_EQ(plan.kind, c.kind) << number;
    EXPECT_EQ(plan.hold.has_value(), c.held) << number;
    for (const std::string& part : c.in_reply) {
      EXPECT_NE(plan.reply.find(part), std::string::npos) << number << ": " << part << "\n"
                                                          << plan.reply;
    }
  }
  const auto counts = sim::RuleCounts(rules, tally);
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[0], (std::pair<std::string, std::uint64_t>{"retry", 4}));
  EXPECT_EQ(counts[4], (std::pair<std::string, std::uint64_t>{"default", 1}));
}

// A request of another service code gets device result 102, unless the rule that answers it
// names its service code: then it gets what that rule says.
TEST(SimAnswerTest, ARuleForAnotherServiceCodeAnswersIt) {
  const sim::RuleBook rules = Rules(R"({"rules": [
    {"name": "balance", "match": {"service_code": "2"}, "answer": "bank:51"},
    {"name": "sale", "match": {"service_code": "1"}, "answer": "approved"}],
    "default": {"answer": "device:124"}})");
  const struct {
    std::string line;
    const char* rule;
    const char* answer;
    const char* return_code;
  } cases[] = {
      {R"({"ServiceCode":"2","Amount":"5"})", "balance", "bank:51", "51"},
      {R"({"ServiceCode":"2"})", "balance", "bank:51", "51"},
      {R"({"ServiceCode":"3","Amount":"5"})", "default", "device:102", "102"},
      {Request("5"), "sale", "approved", "100"},
      // The amount is the sale's still: its own device result.
      {Request("1,000"), "sale", "device:104", "104"},
  };
  sim::Tally tally;
  std::uint64_t number = 0;
  for (const auto& c : cases) {
    ++number;
    const sim::Plan plan = sim::PlanAnswer(sim::ReadReceivedRequest(c.line), number, rules, tally,
                                           {number, "2026/12/16", "10:31:00"});
    EXPECT_EQ(plan.rule, c.rule) << c.line;
    EXPECT_EQ(plan.answer, c.answer) << c.line;
    EXPECT_NE(plan.reply.find(std::string("\"ReturnCode\": \"") + c.return_code + "\""),
              std::string::npos)
        << c.line << "\n"
        << plan.reply;
  }
}

}  // namespace
}  // namespace cardreader
