// The run without a socket: scopes that a reset ends, the verdict, expected findings, counts,
// waits and near misses, fed the journal entries its connections would hand in.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "exchange/sale_request.h"
#include "sim_rules_fixture.h"
#include "tools/cardreader-sim/run.h"

namespace cardreader {
namespace {

using sim_test::Rules;

// A till's request line with `amount`, and the PcID a rule may match.
std::string Line(const std::string& amount, const std::string& pc_id = "1234") {
  std::string line = SaleRequestLine(amount);
  const std::string sent = "\"PcID\":\"1234\"";
  line.replace(line.find(sent), sent.size(), "\"PcID\":\"" + pc_id + "\"");
  return line;
}

// One connection as an answered one hands it in: the request, the answer, the entry.
sim::Plan Serve(sim::Run& run, const std::string& line) {
  const std::uint64_t connection = run.ConnectionOpened();
  const sim::ReceivedRequest request = sim::ReadReceivedRequest(line);
  auto [number, plan] = run.Answer(request);
  sim::JournalEntry entry;
  entry.connection = connection;
  entry.at = "2027-01-03T06:00:00.000Z";
  entry.request = number;
  entry.received = line + "\r\n";
  entry.rule = plan.rule;
  entry.answer = plan.answer;
  entry.end = sim::ConnectionEnd::kRepliedAndClosed;
  run.Journalize(entry, request, &plan);
  run.ConnectionClosed(true);
  return plan;
}

// A reset starts the scope afresh: "match" "request" counts, sequences and "times" are the new
// scope's, and the ended scope's verdict holds what it missed.
TEST(SimRunTest, AResetStartsTheScopeAfresh) {
  sim::Run run(Rules(R"({"rules": [
    {"name": "first", "match": {"request": 1}, "answer": "bank:51"},
    {"name": "once", "match": {"pc_id": "9"}, "times": 1, "answer": "approved"},
    {"name": "turns", "answer": ["approved", "device:124"]}]})"),
               0);
  EXPECT_EQ(Serve(run, Line("1000")).rule, "first");
  EXPECT_EQ(Serve(run, Line("1000")).answer, "approved");
  EXPECT_EQ(Serve(run, Line("1000")).answer, "device:124");
  const nlohmann::json ended = run.EndScope();
  EXPECT_EQ(ended["scope"], 1);
  EXPECT_EQ(ended["exit_status"], 4);
  EXPECT_EQ(ended["missed_expectations"],
            nlohmann::json::array({"the rule \"once\" was used 0 times: it must be used 1"}));
  EXPECT_TRUE(ended["findings"].empty());

  EXPECT_EQ(Serve(run, Line("1000")).rule, "first");
  EXPECT_EQ(Serve(run, Line("1000")).answer, "approved");
  Serve(run, Line("1000", "9"));
  const nlohmann::json verdict = run.Verdict();
  EXPECT_EQ(verdict["scope"], 2);
  EXPECT_EQ(verdict["exit_status"], 0) << verdict.dump();
  EXPECT_EQ(verdict["run_exit_status"], 4) << "the ended scope's miss is still the run's";
  EXPECT_EQ(run.ScopeRequests().size(), 3u);
  // The ended scope's miss stays the run's, by its scope.
  EXPECT_EQ(
      run.RunFindings(),
      (std::vector<std::string>{"scope 1: the rule \"once\" was used 0 times: it must be used 1"}));
  EXPECT_EQ(run.ExitStatus(), 4);
  const std::vector<sim::ScopeReport> reports = run.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].requests.size(), 3u);
  ASSERT_EQ(reports[0].expectations.size(), 1u);
  EXPECT_EQ(reports[0].expectations[0].expected, "used 1 time");
  EXPECT_TRUE(reports[0].expectations[0].failure);
  EXPECT_FALSE(reports[1].expectations[0].failure);
}

// Past the text a scope keeps whole, requests are still kept, counted and matched, but their
// entries' long texts are cut, and each says so: what GET /requests answers stays bounded.
TEST(SimRunTest, AScopeKeepsBoundedRequestText) {
  sim::Run run(Rules(R"({"rules": []})"), 0);
  std::string big = Line("1000");
  const std::string empty_message = "\"MerchantMsg\":\"\"";
  ASSERT_NE(big.find(empty_message), std::string::npos);
  big.replace(big.find(empty_message), empty_message.size(),
              "\"MerchantMsg\":\"" + std::string(16000, 'A') + "\"");
  const std::size_t requests = sim::kMostKeptText / 16000 + 20;
  for (std::size_t i = 0; i < requests; ++i) Serve(run, big);
  const nlohmann::json kept = run.ScopeRequests();
  ASSERT_EQ(kept.size(), requests);
  EXPECT_FALSE(kept.front().contains("cut"));
  EXPECT_EQ(kept.back()["cut"], true);
  EXPECT_LE(kept.back().dump().size(), 4 * sim::kMostCutText) << "its texts are cut";
  // The bound, the one entry that crossed it, and those cut after it.
  const auto cut = static_cast<std::size_t>(std::count_if(
      kept.begin(), kept.end(), [](const nlohmann::json& entry) { return entry.contains("cut"); }));
  EXPECT_LT(kept.dump().size(),
            sim::kMostKeptText + kept.front().dump().size() + cut * 4 * sim::kMostCutText);
  EXPECT_EQ(run.CountMatching(nlohmann::json{{"merchant_msg", std::string(16000, 'A')}}).value(),
            requests)
      << "matched on the whole request";
}

// The findings a rule expects are journalled as expected and fail nothing; one it expects and
// the request lacks is a finding of its own.
TEST(SimRunTest, ExpectedFindingsPassAndMissingOnesFail) {
  sim::Run run(Rules(R"({"rules": [
    {"name": "comma", "match": {"pc_id": "1"}, "expect_findings": ["Amount"], "answer": "approved"},
    {"name": "any", "match": {"pc_id": "2"}, "expect_findings": true, "answer": "approved"},
    {"name": "line", "match": {"pc_id": "3"}, "expect_findings": [""], "answer": "approved"}]})"),
               0);
  const struct {
    std::string line;
    std::vector<std::string> failures;  // a part of each finding that fails the scope
  } cases[] = {
      {Line("1,000", "1"), {}},
      {Line("1000", "1"),
       {"the rule \"comma\" expects a finding in Amount, and the request has none"}},
      {Line("1,000", "2"), {}},
      {Line("1000", "2"), {"the rule \"any\" expects a finding, and the request has none"}},
      // A finding about another member than the one expected fails as any would.
      {Line("1,000", "3"),
       {"Amount \"1,000\" holds \",\"",
        "the rule \"line\" expects a finding in the line itself, and the request has none"}},
  };
  for (const auto& c : cases) {
    Serve(run, c.line);
    const nlohmann::json verdict = run.EndScope();
    ASSERT_EQ(verdict["findings"].size(), c.failures.size()) << c.line << verdict.dump();
    for (std::size_t i = 0; i < c.failures.size(); ++i) {
      EXPECT_NE(verdict["findings"][i].get<std::string>().find(c.failures[i]), std::string::npos)
          << verdict.dump();
    }
    EXPECT_EQ(verdict["exit_status"], c.failures.empty() ? 0 : 4) << c.line;
  }
}

// Counts and waits read a match as a rule's "match" is read, over the scope's requests only; a
// wait for a request that never comes is ended by the scope's end.
TEST(SimRunTest, CountsAndWaitsMatchTheScopesRequests) {
  sim::Run run(Rules(R"({"rules": []})"), 0);
  Serve(run, Line("1000", "1"));
  Serve(run, Line("2000", "1"));
  Serve(run, Line("2000", "2"));
  EXPECT_EQ(*run.CountMatching({{"pc_id", "1"}}), 2u);
  EXPECT_EQ(*run.CountMatching({{"amount", {{"from", 1500u}, {"to", 2500u}}}, {"pc_id", "2"}}), 1u);
  EXPECT_EQ(*run.CountMatching({{"request", 3u}}), 1u);
  EXPECT_EQ(run.CountMatching({{"amout", "1"}}).error(),
            "\"match\" has a member \"amout\" that it does not know (request, service_code, "
            "amount, payer_id, pc_id, merchant_msg)");

  std::vector<std::optional<nlohmann::json>> arrived;
  const auto note = [&arrived](std::optional<nlohmann::json> request) {
    arrived.push_back(std::move(request));
  };
  ASSERT_TRUE(run.WatchFor({{"amount", "2000"}}, note));  // there already: at once
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ((*arrived[0])["request"], 2);
  ASSERT_TRUE(run.WatchFor({{"pc_id", "3"}}, note));
  const std::uint64_t dropped = *run.WatchFor({{"pc_id", "4"}}, note);
  run.StopWatching(dropped);
  EXPECT_EQ(arrived.size(), 1u);
  Serve(run, Line("5", "3"));
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_EQ((*arrived[1])["members"]["PcID"], "3");
  ASSERT_TRUE(run.WatchFor({{"pc_id", "5"}}, note));
  run.EndScope();
  ASSERT_EQ(arrived.size(), 3u);
  EXPECT_FALSE(arrived[2]);
  EXPECT_EQ(*run.CountMatching({{"pc_id", "1"}}), 0u);
}

// A request that fell to the default answer is shown with the rules that came closest.
TEST(SimRunTest, NearMissesNameTheClosestRules) {
  sim::Run run(Rules(R"({"rules": [
    {"name": "big", "match": {"amount": {"from": 5000, "to": 9000}, "pc_id": "1"}, "answer": "approved"},
    {"name": "till", "match": {"pc_id": "7"}, "answer": "approved"}]})"),
               0);
  Serve(run, Line("100", "1"));
  Serve(run, Line("6000", "1"));  // answered by "big": no near miss
  const nlohmann::json misses = run.NearMisses();
  ASSERT_EQ(misses.size(), 1u) << misses.dump();
  EXPECT_EQ(misses[0]["request"], 1);
  EXPECT_EQ(misses[0]["members"]["Amount"], "100");
  EXPECT_EQ(misses[0]["closest"], nlohmann::json::parse(R"([
              {"rule": "big", "differences": [
                {"member": "amount", "wanted": "an amount from 5000 to 9000", "got": "\"100\""}]},
              {"rule": "till", "differences": [
                {"member": "pc_id", "wanted": "\"7\"", "got": "\"1\""}]}])"));
}

// Rules given whole replace those in force, or are refused whole with the reason, the old ones
// kept; what is in force reads back as a rules document.
TEST(SimRunTest, RulesAreReplacedAllOrNothing) {
  sim::Run run(Rules(R"({"rules": [{"name": "old", "answer": "bank:51"}]})"), 0);
  EXPECT_EQ(run.ReplaceRules(R"({"rules": [{"name": "new", "answer": "nope"}]})").error(),
            "rule 1 (\"new\"): \"nope\" is not an outcome (approved, device:CODE, bank:CODE, "
            "silent, no-blank, commas-in-value, return-first, cut-last-line, late-close)");
  EXPECT_EQ(Serve(run, Line("1000")).rule, "old");
  const std::string replacing = R"({"rules": [{"name": "new", "answer": "device:124"}]})";
  ASSERT_TRUE(run.ReplaceRules(replacing));
  EXPECT_EQ(Serve(run, Line("1000")).answer, "device:124");
  EXPECT_EQ(run.RulesInForce(), nlohmann::json::parse(replacing));

  sim::Run relaying(std::nullopt, 5000);
  EXPECT_FALSE(relaying.ReplaceRules(replacing));
  EXPECT_EQ(relaying.RulesInForce(), (nlohmann::json{{"forward", "127.0.0.1:5000"}}));
}

}  // namespace
}  // namespace cardreader
