// The rule book: which rule answers a request, in turn, and how often each must be used.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// What a rule asks and what the request has, for each kind of condition that did not hold; only
// the rules with the fewest such conditions are named.
TEST(SimRulesTest, NearMissesSayWhatDifferedAndHow) {
  const sim::RuleBook rules = Rules(R"({"rules": [
    {"name": "regex", "match": {"merchant_msg": {"regex": "INV-[0-9]+"}}, "answer": "approved"},
    {"name": "ending", "match": {"amount": {"ends_with": "77"}}, "answer": "approved"},
    {"name": "second", "match": {"request": {"from": 2, "to": 3}}, "answer": "approved"},
    {"name": "payer", "match": {"payer_id": "109"}, "answer": "approved"},
    {"name": "two", "match": {"amount": "5", "pc_id": "1"}, "answer": "approved"}]})");
  const std::vector<sim::NearMiss> misses =
      sim::NearMisses(rules, sim::ReadReceivedRequest(R"({"ServiceCode":"1","Amount":"100"})"), 1);
  const std::vector<std::vector<std::string>> expected = {
      {"regex", "merchant_msg", "a full match of \"INV-[0-9]+\"", "none"},
      {"ending", "amount", "an amount ending in \"77\"", "\"100\""},
      {"second", "request", "a request from 2 to 3 of its scope", "request 1"},
      {"payer", "payer_id", "\"109\"", "none"},
  };
  ASSERT_EQ(misses.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(misses[i].rule, expected[i][0]);
    ASSERT_EQ(misses[i].differences.size(), 1u) << misses[i].rule;
    EXPECT_EQ(misses[i].differences[0].member, expected[i][1]);
    EXPECT_EQ(misses[i].differences[0].wanted, expected[i][2]);
    EXPECT_EQ(misses[i].differences[0].got, expected[i][3]);
  }
}

// The findings a rule expects: any, or by the request member each names; anything else, a name
// the request does not have included, is refused with the forms it takes.
TEST(SimRulesTest, ExpectFindingsTakesTrueOrMembers) {
  const struct {
    const char* given;
    std::optional<sim::FindingExpectation> read;
  } cases[] = {
      {"true", sim::FindingExpectation{true, {}}},
      {R"(["Amount", ""])", sim::FindingExpectation{false, {"Amount", ""}}},
      {"false", std::nullopt},
      {"[]", std::nullopt},
      {"[1]", std::nullopt},
      {R"(["Amout"])", std::nullopt},  // a misspelling no finding ever names
      {R"("Amount")", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string document = std::string(R"({"rules": [{"expect_findings": )") + c.given +
                                 R"(, "answer": "approved"}]})";
    auto read = sim::ReadRulesDocument(document, {QDir::current()}, sim::OutcomeAnswer({}), false);
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.given;
    if (!c.read) {
      EXPECT_NE(read.error().find("rule 1: "), std::string::npos) << read.error();
      EXPECT_NE(read.error().find("must be true (any finding) or a list of the request members"),
                std::string::npos)
          << read.error();
      continue;
    }
    const auto& expected = read->rules.Rules()[0].expect_findings;
    ASSERT_TRUE(expected) << c.given;
    EXPECT_EQ(expected->any, c.read->any) << c.given;
    EXPECT_EQ(expected->members, c.read->members) << c.given;
  }
}

// A recording is named where it was looked for, as a clean path: a name that climbs past the
// root does not show the climb.
TEST(SimRulesTest, RecordingsAreShownWhereTheyWereLookedFor) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QDir(folder.path()).mkdir("rules"));
  const QString real = QFileInfo(folder.path()).canonicalFilePath();
  QFile outside(real + "/outside.jsonl");
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write("not a recording\n");
  outside.close();
  const std::string climb = "../../../../../../../../../../../../../../../../";
  const std::pair<std::string, std::string> cases[] = {
      {"../outside.jsonl", real.toStdString() + "/outside.jsonl"},
      {climb + "no such.jsonl", QDir::rootPath().toStdString() + "no such.jsonl"},
  };
  for (const auto& [named, shown] : cases) {
    const std::string document = R"({"rules": [{"answer": {"replay": ")" + named + R"("}}]})";
    auto read =
        sim::ReadRulesDocument(document, {QDir(real + "/rules")}, sim::OutcomeAnswer({}), false);
    ASSERT_FALSE(read) << named;
    EXPECT_NE(read.error().find(
                  "(at \"" + QDir::toNativeSeparators(QString::fromStdString(shown)).toStdString() +
                  "\")"),
              std::string::npos)
        << read.error();
  }
}

}  // namespace
}  // namespace cardreader
