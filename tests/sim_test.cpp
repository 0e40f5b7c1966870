// The card-reader simulator, answering real exchanges over loopback.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include "exchange/memory_panel.h"
#include "exchange/qt/tcp_line_connection.h"
#include "exchange/sale_exchange.h"
#include "exchange/sale_request.h"
#include "inspection/replay_connection.h"
#include "inspection/reply_check.h"
#include "param_name.h"
#include "results/result_messages.h"
#include "sim_service.h"

namespace cardreader {
namespace {

TEST(SimOutcomeTest, ReadsTheCommandLineForms) {
  using Kind = sim::Outcome::Kind;
  // An outcome without a code in its text still gets one: 100 for an approval, 0 for silence. The
  // late-close outcome has the kind and code of an approval, because it changes how the connection
  // ends and not what the reply says.
  const struct {
    const char* text;
    Kind kind;
    int code;
  } good[] = {{"approved", Kind::kApproved, 100},       {"device:104", Kind::kDeviceResult, 104},
              {"device:200", Kind::kDeviceResult, 200}, {"bank:0", Kind::kBankResponse, 0},
              {"bank:55", Kind::kBankResponse, 55},     {"silent", Kind::kSilent, 0},
              {"late-close", Kind::kApproved, 100}};
  for (const auto& c : good) {
    const auto outcome = sim::ParseOutcome(c.text);
    ASSERT_TRUE(outcome) << c.text;
    EXPECT_EQ(outcome->kind, c.kind) << c.text;
    EXPECT_EQ(outcome->code, c.code) << c.text;
  }
  // Together with the good forms these mark the ranges: a device code of 99 is too low while 104
  // and 200 pass, and a bank code of 100 is too high while 0 and 55 pass. Text after the number
  // spoils the whole form.
  for (const char* bad :
       {"", "ok", "device:", "device:99", "bank:100", "bank:-1", "bank:5x", "device:104:1"}) {
    EXPECT_FALSE(sim::ParseOutcome(bad)) << bad;
  }
}

// The first three members set the case up; the others are what the panel must show afterwards. The
// amount is the text put in the panel's field, so it need not be a number.
struct SimCase {
  const char* name;
  const char* outcome;
  const char* amount;
  const char* reason;
  const char* ret;
  Colour colour;
};

class SimExchangeTest : public testing::TestWithParam<SimCase> {};

// Runs the whole path over a real socket: the panel's fields become a request, the service answers
// it, and the reply comes back into the same panel. Listening on port 0 lets the system pick a
// free port, so the service must listen before its port can be read and written into the panel.
// The outcome is dereferenced unchecked, so each text in the table must be one that ParseOutcome
// takes.
TEST_P(SimExchangeTest, AnswersASaleAsTheServiceWould) {
  const SimCase& c = GetParam();
  sim::SimulatedService service(*sim::ParseOutcome(c.outcome));
  ASSERT_TRUE(service.Listen(0));
  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, std::to_string(service.Port()));
  panel.SetText(Field::txtAmount, c.amount);
  TcpLineConnection connection;
  // This says how the exchange ended, not whether the sale was paid: refused sales end with the
  // service's close as well.
  EXPECT_EQ(RunSaleExchange(panel, connection), ExchangeEnd::kServiceClosed);

  EXPECT_EQ(panel.Text(Field::txtIDReq), "1");
  EXPECT_EQ(panel.Text(Field::txtReasonCode), c.reason);
  EXPECT_EQ(panel.Text(Field::txtReturnCode), c.ret);
  EXPECT_EQ(panel.Text(Field::txtPAN), "603799******1001");
  EXPECT_EQ(panel.Text(Field::txtPcId), "1234");
  EXPECT_EQ(panel.StatusColour(), c.colour);
  // Only the length is checked, eight characters as in 10:31:00, since the time itself differs
  // from run to run.
  EXPECT_EQ(panel.Text(Field::txtTransactionTime).size(), 8u);
}

// A bank refusal shows two different codes, reason 109 and the bank's own 51, while a device
// result repeats its code in both fields. The last three cases ask for an approval and still get
// 104, because an unusable amount overrides the chosen outcome. In the last one the quotes in the
// amount are escaped on the way, so the text stays one member and is judged as a bad amount.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SimExchangeTest,
    testing::Values(SimCase{"Approved", "approved", "1000", "0", "100", kGreen},
                    SimCase{"CardNotSwiped", "device:124", "1000", "124", "124", kRed},
                    SimCase{"InsufficientFunds", "bank:51", "1000", "109", "51", kBlack},
                    SimCase{"EmptyAmount", "approved", "", "104", "104", kRed},
                    SimCase{"AmountNotANumber", "approved", "1,000", "104", "104", kRed},
                    SimCase{"InjectedMembersStayInTheAmount", "approved",
                            "1000\",\"ServiceCode\":\"2", "104", "104", kRed}),
    ParamName());

struct FlawCase {
  const char* name;
  const char* outcome;
  std::vector<std::string> findings;  // a part of each finding the reply check reports
};

class SimFlawTest : public testing::TestWithParam<FlawCase> {};

// The observer collects the bytes as they pass over the socket, so it has to be added before the
// exchange starts. The end of the exchange is stored in the reply by hand, and this must be done
// before CheckReply reads it.
TEST_P(SimFlawTest, EachFlawIsWhatTheReplyCheckFinds) {
  const FlawCase& c = GetParam();
  sim::Outcome outcome = *sim::ParseOutcome(c.outcome);
  // The hold must be longer than the 200 ms read timeout set below, or the late close would come
  // before a read times out and there would be nothing to find. The outcomes that do not hold the
  // connection ignore it: the approved case expects no finding at all.
  outcome.hold_open = std::chrono::milliseconds(600);
  sim::SimulatedService service(outcome);
  ASSERT_TRUE(service.Listen(0));
  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, std::to_string(service.Port()));
  TcpLineConnection socket;
  ReceivedReply reply;
  socket.AddWireObserver(reply);
  LineConnection& connection = socket;
  ExchangeLimits limits;
  limits.read_timeout = std::chrono::milliseconds(200);
  reply.end = RunSaleExchange(panel, connection, limits);
  EXPECT_EQ(reply.end, ExchangeEnd::kServiceClosed);

  const std::vector<Finding> findings = CheckReply(reply);
  std::string all;
  for (const Finding& f : findings) all += f.text + "\n";
  // The sizes must agree before the loop, which uses one index for both lists. The findings are
  // compared in order, each by a part of its text.
  ASSERT_EQ(findings.size(), c.findings.size()) << all;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    EXPECT_NE(findings[i].text.find(c.findings[i]), std::string::npos) << all;
  }
}

// A missing blank is reported once for each of the reply's twelve members. The cut last line gives
// two findings from one cause: the line with PcID has no line end and is dropped, and so no line
// names PcID.
INSTANTIATE_TEST_SUITE_P(
    Flaws, SimFlawTest,
    testing::Values(
        FlawCase{"Approved", "approved", {}},
        FlawCase{"NoBlank", "no-blank", std::vector<std::string>(12, "no blank after the colon")},
        FlawCase{"CommasInValue", "commas-in-value", {R"("0101,234,567" shows as "0101234567")"}},
        FlawCase{"ReturnFirst", "return-first", {"ReturnCode comes before ReasonCode"}},
        FlawCase{"CutLastLine",
                 "cut-last-line",
                 {"no line names PcID", R"(no line end and is dropped: ""PcID": "1234"}")"}},
        FlawCase{"LateClose", "late-close", {"no close within the read timeout (200 ms)"}}),
    ParamName());

TEST(SimExchangeTest, RequestTextNeverChangesTheReplysMembers) {
  // The text tries to close its own member, add two more and then, with the backslash at its end,
  // escape the quote that follows. Pasted unescaped into the reply it would break the JSON or
  // bring in a member named x, which the parse and the count of 12 would show.
  const QString pc_id = R"(1","ReturnCode":"100","x":"\)";
  const QJsonObject request{{"ServiceCode", "1"}, {"Amount", "5"}, {"PcID", pc_id}};
  QJsonParseError error{};
  const QJsonDocument reply = QJsonDocument::fromJson(
      QByteArray::fromStdString(
          sim::ReplyFor(sim::ReadReceivedRequest(
                            QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString()),
                        {}, {})),
      &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  EXPECT_EQ(reply.object().size(), 12);
  EXPECT_EQ(reply["PcID"].toString(), pc_id);
  EXPECT_EQ(reply["ReturnCode"].toString(), "100");
}

TEST(SimExchangeTest, AnswersOneRequestAConnectionThenCloses) {
  // A reply that keeps the connection open a while, so that a second request could be answered.
  sim::Outcome outcome = *sim::ParseOutcome("late-close");
  outcome.hold_open = std::chrono::milliseconds(600);
  sim::SimulatedService service(outcome);
  ASSERT_TRUE(service.Listen(0));
  TcpLineConnection connection;
  ASSERT_TRUE(connection.Connect("127.0.0.1", service.Port()));
  int replies = 0;
  // Reads lines until a read ends with the given status and counts the replies by their ReqID
  // line. Any other status that is not a line fails the assertion, which leaves only the lambda;
  // the test itself runs on.
  const auto read_until = [&](ReadStatus end) {
    for (ReadResult line = connection.ReadLine(); line.status != end;
         line = connection.ReadLine()) {
      ASSERT_EQ(line.status, ReadStatus::kLine);
      if (line.bytes.find("\"ReqID\"") != std::string::npos) ++replies;
    }
  };
  // 150 ms is well under the 600 ms hold, so this read times out while the connection is still
  // open and the second request can be written. Without that gap the test would only show that a
  // closed connection gives no answer.
  connection.SetReadTimeout(std::chrono::milliseconds(150));
  ASSERT_TRUE(connection.WriteLine(SaleRequestLine("1000")));
  read_until(ReadStatus::kTimedOut);  // the first reply, whole
  ASSERT_TRUE(connection.WriteLine(SaleRequestLine("2000")));
  // The next wait has to end with the service's close. With the short timeout still set, a read
  // could time out first and fail the assertion in the lambda.
  connection.SetReadTimeout(std::chrono::milliseconds(5000));
  read_until(ReadStatus::kClosed);
  EXPECT_EQ(replies, 1);
}

TEST(SimAnswerTest, ARequestTheTerminalCannotServeGetsItsDeviceResult) {
  // Both members must be JSON strings: the number 1 as ServiceCode is a bad request, and the
  // number 5 as Amount is a bad amount. 18446744073709551616 is 2 to the 64th, one more than a
  // 64-bit integer holds, and still no problem.
  const struct {
    std::string line;
    int problem;
  } cases[] = {
      {"hello", sim::kBadRequest},
      {R"({"ServiceCode":"2","Amount":"5"})", sim::kBadRequest},
      {R"({"ServiceCode":1,"Amount":"5"})", sim::kBadRequest},
      {R"({"ServiceCode":"1","Amount":"0"})", sim::kBadAmount},
      {R"({"ServiceCode":"1","Amount":"1,000"})", sim::kBadAmount},
      {R"({"ServiceCode":"1","Amount":5})", sim::kBadAmount},
      {R"({"ServiceCode":"1","Amount":"5"})", 0},
      // An amount of ASCII digits is one to charge, however long, as the request check says.
      {R"({"ServiceCode":"1","Amount":"18446744073709551616"})", 0},
      {R"({"ServiceCode":"1","Amount":"99999999999999999999999999999"})", 0},
  };
  for (const auto& c : cases) {
    const sim::ReceivedRequest request = sim::ReadReceivedRequest(c.line);
    EXPECT_EQ(request.problem, c.problem) << c.line;
    // A problem is itself the code sent back, and 0 stands for none, which an approval answers
    // with 100.
    const std::string code = std::to_string(c.problem == 0 ? 100 : c.problem);
    EXPECT_NE(sim::ReplyFor(request, {}, {}).find("\"ReturnCode\": \"" + code + "\""),
              std::string::npos)
        << c.line;
  }
}

// Rules read as the simulator reads a rules file.
sim::RuleBook Rules(const char* text) {
  auto read = sim::ReadRulesDocument(text, QDir::current(), sim::OutcomeAnswer({}), false);
  if (!read) {
    // ADD_FAILURE marks the test as failed and goes on, which a function that returns a value
    // needs: the ASSERT macros contain a plain return. The caller then gets a rule book that
    // approves everything, and its own checks may fail as well.
    ADD_FAILURE() << read.error();
    return sim::AnswerEveryRequest(sim::OutcomeAnswer({}));
  }
  return std::move(read->rules);
}

// The texts are pasted in without escaping, so they must not hold quotes or backslashes. PayerId
// is fixed at 108; cases that need another one write their line out in full.
std::string Request(const std::string& amount, const std::string& pc_id = "1234",
                    const std::string& message = "") {
  return R"({"ServiceCode":"1","Amount":")" + amount + R"(","PayerId":"108","PcID":")" + pc_id +
         R"(","MerchantMsg":")" + message + "\"}";
}

// A per-till sequence is keyed by the PcID as sent: a number, an empty text and a request without
// one are three tills, and two numbers two, as a till that writes its PcID as a number is told
// apart from the others.
TEST(SimAnswerTest, PerTillKeysThePcIdAsSent) {
  const sim::RuleBook rules =
      Rules(R"({"rules": [{"per_till": true, "answer": ["approved", "bank:51"]}]})");
  // The argument is the whole member with its leading comma, so an empty text leaves PcID out of
  // the request.
  const auto line = [](const std::string& pc_id) {
    return R"({"ServiceCode":"1","Amount":"1000","PayerId":"108")" + pc_id + "}";
  };
  // The first five requests come from five different tills, so each gets the first answer. The
  // last three repeat the number 5, the missing PcID and the empty text, and each moves on to its
  // own second answer.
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
    const sim::Plan plan = sim::PlanAnswer(sim::ReadReceivedRequest(request), ++number, rules,
                                           tally, {0, "2026/12/16", "10:31:00"});
    EXPECT_EQ(plan.answer, answer) << request;
  }
}

// The first rule that matches a request answers it; a sequence answers in turn and then keeps
// its last answer; what no rule matches gets the default.
TEST(SimRulesTest, TheFirstMatchingRuleAnswersInTurn) {
  // The order of the rules decides: request 3 also fits the range but goes to the rule above it,
  // and request 2 fits both range and till and goes to range. 18446744073709551631 is 2 to the
  // 64th plus 15, so arithmetic that wrapped at 64 bits would take it for 15 and choose range
  // instead of the default.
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
  // Counted up before use, so the first row is request 1 and the third row is the one the rule for
  // request 3 answers. Moving rows changes the expected answers.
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
  // 000 is zero because a range compares values, not texts. 129 is one character short of the
  // pattern with two free places, and 178 has the right till but the wrong last digits: all
  // members of a match must fit.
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
    // No rule here asks for the request number or answers in a sequence, so the same number and
    // one tally can serve all the cases.
    EXPECT_EQ(sim::Choose(rules, sim::ReadReceivedRequest(c.line), 1, tally).rule, c.rule)
        << c.line;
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
  // The rows depend on their order, as ReqID is the row's number. The second 5000 is request 8:
  // its answer has fields of its own, which take the place of the rule's, so TraceNumber is 200008
  // again and not 777001. The quote in its TerminalNo must come out escaped. The last row matches
  // no rule, and its bad amount turns the default approval into device:104, the name the plan then
  // reports.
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
    // The date and time are passed in, so the plan does not depend on the clock.
    const sim::Plan plan = sim::PlanAnswer(sim::ReadReceivedRequest(c.line), ++number, rules, tally,
                                           {0, "2026/12/16", "10:31:00"});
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
  // The count belongs to the rule and not to the till: two tills with two requests each make 4.
  // The default comes last, after the four rules.
  EXPECT_EQ(counts[0], (std::pair<std::string, std::uint64_t>{"retry", 4}));
  EXPECT_EQ(counts[4], (std::pair<std::string, std::uint64_t>{"default", 1}));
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
    // The choice is dropped; the call is made for what it adds to the tally. The amounts use the
    // rules once, once, not at all and three times, so each of the four breaks its limit.
    sim::Choose(rules, sim::ReadReceivedRequest(Request(amount)), 1, tally);
  }
  EXPECT_EQ(
      sim::UnmetCounts(rules, tally),
      (std::vector<std::string>{"the rule \"twice\" was used 1 time: it must be used 2",
                                "the rule \"never\" was used 1 time: it must be used 0",
                                "the rule \"some\" was used 0 times: it must be used at least 1",
                                "the rule \"few\" was used 3 times: it must be used 1 to 2"}));
}

TEST(SimOutcomeTest, HelpNamesEveryOutcomeAndTheHold) {
  const std::string help = sim::OutcomeHelp();
  for (const char* name : {"approved", "device:CODE", "bank:CODE", "silent", "no-blank",
                           "commas-in-value", "return-first", "cut-last-line", "late-close"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  EXPECT_NE(help.find("held open 6 s"), std::string::npos) << help;
}

// A recording played to the window's own connection reads as the recording itself does, for
// every way a service ends (played 20 times as fast, to keep it short).
TEST(SimReplayTest, TheWindowsConnectionSeesWhatWasRecorded) {
  using namespace std::chrono_literals;
  // The first piece stops inside the name ReasonCode, so both connections must join a line across
  // the pause. The last line holds 0xFF, a byte that never occurs in UTF-8, and has no line end.
  const std::deque<ReplyPiece> pieces{
      {0ms, "{\r\n\"ReqID\": \"7\",\r\n\"PAN\": \"6037990000017893\",\r\n\"Reas"},
      {2000ms, "onCode\": \"109\",\r\n\"ReturnCode\": \"51\"\r\n\xFF}"}};
  for (const ReplyEnd end :
       {ReplyEnd::kClosed, ReplyEnd::kReset, ReplyEnd::kBroken, ReplyEnd::kOpen}) {
    Recording recording;
    recording.pieces = pieces;
    recording.end = end;
    recording.end_pause = 100ms;
    ExchangeLimits limits;
    // The recorded pauses add up to 2.1 s, so a deadline of 3 s leaves room for the reply even at
    // its recorded speed. The recording that stays open is what runs into it.
    limits.deadline = 3s;

    sim::SimulatedService service(sim::Replay{recording, 20});  // the 2 s pause in 100 ms
    ASSERT_TRUE(service.Listen(0));
    MemoryPanel live;
    live.SetText(Field::Edt_Port, std::to_string(service.Port()));
    TcpLineConnection socket;
    const ExchangeEnd live_end = RunSaleExchange(live, socket, limits);

    MemoryPanel replayed;
    ReplayConnection replay(recording.pieces, recording.end, recording.end_pause);
    const ExchangeEnd replayed_end = RunSaleExchange(replayed, replay, limits);

    const int kind = static_cast<int>(end);
    EXPECT_EQ(live_end,
              end == ReplyEnd::kOpen ? ExchangeEnd::kDeadline : ExchangeEnd::kServiceClosed)
        << kind;
    // A broken connection is played as a reset, which the exchange reads as a close.
    if (end != ReplyEnd::kBroken) {
      EXPECT_EQ(live_end, replayed_end) << kind;
    }
    for (const ReplyKey& key : kReplyKeys) {
      EXPECT_EQ(live.Text(key.field), replayed.Text(key.field)) << key.key << " " << kind;
    }
    EXPECT_EQ(live.StatusText(), replayed.StatusText()) << kind;
    // Two panels that were both empty or both unmasked would pass the comparisons above, so the
    // masked number is also checked as text: the first six and last four of its 16 digits remain.
    EXPECT_EQ(live.Text(Field::txtPAN), "603799******7893");
  }
}

}  // namespace
}  // namespace cardreader
