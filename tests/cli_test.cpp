// cardreader-sale run as a process against the scripted fake service.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "fake_card_reader.h"
#include "param_name.h"

namespace cardreader {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

struct SaleRun {
  int exit_code;
  QString out;
  QString err;
};

SaleRun Sale(const QStringList& arguments) {
  QProcess process;
  // Text mode: the program ends its lines as its system does, CR LF on Windows.
  process.start(CARDREADER_SALE_PATH, arguments, QIODevice::ReadWrite | QIODevice::Text);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After 20 s
  // without an end the test is marked failed but still goes on with what was read.
  EXPECT_TRUE(process.waitForFinished(20000));
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

struct ExitCase {
  const char* name;
  std::string reply;
  int exit_code;
  const char* status_line;
};

class CliExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(CliExitTest, ExitStatusFollowsTheStatusColour) {
  FakeCardReader service;
  // The script is set before the program starts, so that the reply and the close are ready when it
  // connects.
  service.Serve({ReadRequest(), Send(GetParam().reply), Close()});
  const SaleRun run = Sale({"--port", QString::number(service.Port())});
  EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains(QString::fromUtf8(GetParam().status_line))) << run.out.toStdString();
}

// The exit status is 0 for green, 1 for red, 2 for black, and 3 when a reply came but held no
// ReturnCode.
INSTANTIATE_TEST_SUITE_P(
    Replies, CliExitTest,
    testing::Values(ExitCase{"Green", "\"ReasonCode\": 0\n\"ReturnCode\": 100\n", 0,
                             "Status: \u0639\u0645\u0644\u064A\u0627\u062A"},
                    ExitCase{"Red", "\"ReasonCode\": 124\n\"ReturnCode\": 124\n", 1, "(red)"},
                    ExitCase{"Black", "\"ReasonCode\": 109\n\"ReturnCode\": 51\n", 2, "(black)"},
                    ExitCase{"NoReturnCode", "\"ReqID\": 4\n", 3, "Status:  (none)"}),
    ParamName());

TEST(CliTest, PrintsTheTwelveFieldsAndSendsTheAmountAsTyped) {
  FakeCardReader service;
  service.Serve({ReadRequest(),
                 Send("\"ReqID\": \"17\",\n\"PAN\": \"6037991234567890\",\n\"ReturnCode\": 100\n"),
                 Close()});
  const SaleRun run = Sale({"--port", QString::number(service.Port()), "--amount", "1,250"});
  EXPECT_EQ(run.exit_code, 0);
  const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
  // Twelve fields and the status line. A field the reply lacks still prints its name, as PcID
  // does, so SkipEmptyParts does not drop it. ASSERT stops the test here because the indexing
  // below needs the lines to exist.
  ASSERT_EQ(lines.size(), 13);
  EXPECT_EQ(lines[0], "ReqID: 17");
  EXPECT_EQ(lines[6], "PAN: 603799******7890");
  EXPECT_EQ(lines[11], "PcID: ");
  // The program's exit does not prove that the service has finished its script, so wait for that
  // before reading what it received.
  ASSERT_TRUE(service.WaitUntilServed(1, 2s));
  EXPECT_NE(service.Received().at(0).find("\"Amount\":\"1,250\""), std::string::npos);
}

TEST(CliTest, JsonIsOneObject) {
  FakeCardReader service;
  service.Serve(
      {ReadRequest(), Send("\"ReqID\": 9\n\"ReasonCode\": 109\n\"ReturnCode\": 51\n"), Close()});
  const SaleRun run = Sale({"--port", QString::number(service.Port()), "--json"});
  EXPECT_EQ(run.exit_code, 2);
  QJsonParseError error{};
  const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
  // The twelve fields plus StatusColour and StatusMessage. ReqID is a string here although the
  // reply held a bare 9.
  EXPECT_EQ(object.size(), 14);
  EXPECT_EQ(object.value("ReqID").toString(), "9");
  EXPECT_EQ(object.value("StatusColour").toString(), "black");
  EXPECT_FALSE(object.value("StatusMessage").toString().isEmpty());
}

TEST(CliTest, RawShowsTheWireWithCardNumbersMasked) {
  FakeCardReader service;
  // The length is counted by hand: 25 characters of text, then the control character, CR and LF.
  // Change it together with the literal, or the reply is cut short or read past its end.
  service.Serve({ReadRequest(), Send(std::string("\"PAN\": \"6037991234567890\"\x01\r\n", 28)),
                 Send("\"ReturnCode\": 100\r\n"), Close()});
  const SaleRun run = Sale({"--port", QString::number(service.Port()), "--raw"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(
      run.out.contains("> {\"ServiceCode\" :\"1\",\"Amount\":\"1000\",\"PayerId\":\"108\","
                       "\"PcID\":\"1234\",\"MerchantMsg\":\"\"} \\r\\n"))
      << run.out.toStdString();
  EXPECT_TRUE(run.out.contains("< \"PAN\": \"603799******7890\"\\x01")) << run.out.toStdString();
  EXPECT_FALSE(run.out.contains("6037991234567890"));
  EXPECT_TRUE(run.out.contains("round trip "));
}

TEST(CliTest, FailuresAndBadUsage) {
  const SaleRun refused = Sale({"--port", QString::number(UnusedPort())});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_EQ(refused.err.trimmed(), "cardreader-sale: could not connect to the service");

  FakeCardReader service;
  service.Serve({ReadRequest(), Send(std::string(20000, 'x')), Close()});
  const SaleRun too_long = Sale({"--port", QString::number(service.Port())});
  EXPECT_EQ(too_long.exit_code, 3);
  EXPECT_TRUE(too_long.err.contains("too long"));

  // No port, an option without its value, an unknown option and a stray word. Port 1 is well
  // formed, so only the extra word can give 64; a failed connection would give 3 instead.
  for (const QStringList& usage : {QStringList{}, QStringList{"--port"}, QStringList{"--bogus"},
                                   QStringList{"--port", "1", "extra"}}) {
    EXPECT_EQ(Sale(usage).exit_code, 64) << usage.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace cardreader
