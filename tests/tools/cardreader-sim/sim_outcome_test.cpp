// The simulated terminal's outcomes and the replies it writes for a request as received.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "tools/cardreader-sim/outcome.h"
#include "tools/cardreader-sim/received_request.h"

namespace cardreader {
namespace {

// Pairs each accepted spelling with the kind and code it must parse to. "late-close" gives the
// same kind and code as "approved", 100, so these two fields alone do not tell them apart.
TEST(SimOutcomeTest, ReadsTheCommandLineForms) {
  using Kind = sim::Outcome::Kind;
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
    // Stops the test on a refused text, because the next lines dereference the result.
    ASSERT_TRUE(outcome) << c.text;
    EXPECT_EQ(outcome->kind, c.kind) << c.text;
    EXPECT_EQ(outcome->code, c.code) << c.text;
  }
  // Refused forms include a missing number, trailing text ("bank:5x") and a second colon
  // ("device:104:1"). "device:99" and "bank:100" are well formed, but their numbers are not
  // accepted.
  for (const char* bad :
       {"", "ok", "device:", "device:99", "bank:100", "bank:-1", "bank:5x", "device:104:1"}) {
    EXPECT_FALSE(sim::ParseOutcome(bad)) << bad;
  }
}

TEST(SimOutcomeTest, HelpNamesEveryOutcomeAndTheHold) {
  const std::string help = sim::OutcomeHelp();
  for (const char* name : {"approved", "device:CODE", "bank:CODE", "silent", "no-blank",
                           "commas-in-value", "return-first", "cut-last-line", "late-close"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  // The hold is matched as literal text, so changing its wording or length in the help means
  // changing it here too.
  EXPECT_NE(help.find("held open 6 s"), std::string::npos) << help;
}

TEST(SimExchangeTest, RequestTextNeverChangesTheReplysMembers) {
  // Pasted in unescaped, this text would close the PcID string and add the members ReturnCode and
  // x, and its final backslash would escape the quote after it.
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
  // An escaped-out "x" would raise this count, which catches an injection even where a duplicate
  // ReturnCode happened to read back as "100".
  EXPECT_EQ(reply.object().size(), 12);
  EXPECT_EQ(reply["PcID"].toString(), pc_id);
  EXPECT_EQ(reply["ReturnCode"].toString(), "100");
}

TEST(SimAnswerTest, ARequestTheTerminalCannotServeGetsItsDeviceResult) {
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
    // A request's problem is itself the ReturnCode expected in the reply; 0 means none, and the
    // default outcome then answers 100.
    const std::string code = std::to_string(c.problem == 0 ? 100 : c.problem);
    EXPECT_NE(sim::ReplyFor(request, {}, {}).find("\"ReturnCode\": \"" + code + "\""),
              std::string::npos)
        << c.line;
  }
}

}  // namespace
}  // namespace cardreader
