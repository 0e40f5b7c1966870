// cardreader-sale run as a process against the scripted fake service, and beside the simulator
// where the two programs must agree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>

#include <csignal>
#endif

#include "fake_card_reader.h"
#include "param_name.h"
#include "program_runs.h"
#include "sale_texts.h"

namespace cardreader {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// What the file at `path` holds now: read by its name, since --record puts a new file there.
QString FileText(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

std::vector<Step> Answer(const std::string& reply) { return {ReadRequest(), Send(reply), Close()}; }

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
const QString kMayBeLost =
    "on Windows, reply bytes that had arrived but were not yet read may have been lost";

const std::string kGreenReply = "\"ReasonCode\": 0\n\"ReturnCode\": 100\n";
const std::string kRedReply = "\"ReasonCode\": 124\n\"ReturnCode\": 124\n";
const std::string kBlackReply = "\"ReasonCode\": 109\n\"ReturnCode\": 51\n";

struct ExitCase {
  const char* name;
  std::string reply;
  int exit_code;
  const char* status_line;
};

class CliExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(CliExitTest, ExitStatusFollowsTheStatusColour) {
  FakeCardReader service;
  service.Serve({ReadRequest(), Send(GetParam().reply), Close()});
  const ProgramRun run = Sale({"--port", QString::number(service.Port())});
  EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains(QString::fromUtf8(GetParam().status_line))) << run.out.toStdString();
}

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
  const ProgramRun run = Sale({"--port", QString::number(service.Port()), "--amount", "1,250"});
  EXPECT_EQ(run.exit_code, 0);
  const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 14);
  EXPECT_EQ(lines[0], "ReqID: 17");
  EXPECT_EQ(lines[6], "PAN: 603799******7890");
  EXPECT_EQ(lines[11], "PcID: ");
  ASSERT_TRUE(service.WaitUntilServed(1, 2s));
  EXPECT_NE(service.Received().at(0).find("\"Amount\":\"1,250\""), std::string::npos);
}

TEST(CliTest, JsonIsOneObject) {
  FakeCardReader service;
  service.Serve(
      {ReadRequest(), Send("\"ReqID\": 9\n\"ReasonCode\": 109\n\"ReturnCode\": 51\n"), Close()});
  const ProgramRun run = Sale({"--port", QString::number(service.Port()), "--json"});
  EXPECT_EQ(run.exit_code, 2);
  QJsonParseError error{};
  const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
  // The twelve fields, the status, whether it is an approval and how the exchange ended.
  EXPECT_EQ(object.size(), 16);
  EXPECT_EQ(object.value("End").toString(), "the service closed the connection");
  EXPECT_EQ(object.value("ReqID").toString(), "9");
  EXPECT_EQ(object.value("StatusColour").toString(), "black");
  EXPECT_FALSE(object.value("StatusMessage").toString().isEmpty());
}

// A script tells an approval from one member or line, whatever the exit status: the device's
// success (0) and the bank's answer 0 (2) are approvals; a refusal, a reply without return code
// and a refused connection are not; findings (4) and a reset change the exit status, not it.
TEST(CliTest, ApprovedSaysWhetherTheSaleWasApproved) {
  FakeCardReader service;
  const struct {
    const char* name;
    std::vector<Step> script;  // none: nothing listens
    QStringList options;
    int exit_code;
    bool approved;
  } cases[] = {
      {"device success", Answer(kGreenReply), {}, 0, true},
      {"device refusal", Answer(kRedReply), {}, 1, false},
      {"bank refusal", Answer(kBlackReply), {}, 2, false},
      {"bank approval", Answer("\"ReasonCode\": 109\n\"ReturnCode\": 0\n"), {}, 2, true},
      {"no return code", Answer("\"ReqID\": 4\n"), {}, 3, false},
      {"refused", {}, {}, 3, false},
      {"approval with a finding",
       Answer("\"ReturnCode\": 100\n\"ReasonCode\": 0\n"),
       {"--check"},
       4,
       true},
      {"approval, then a reset", {ReadRequest(), Send(kGreenReply), Reset()}, {}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString port = QString::number(c.script.empty() ? UnusedPort() : service.Port());
    for (const bool json : {true, false}) {
      if (!c.script.empty()) service.Serve(c.script);
      const ProgramRun run = Sale(QStringList{"--port", port} + c.options +
                                  (json ? QStringList{"--json"} : QStringList{}));
      EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
      if (json) {
        const QJsonValue approved = QJsonDocument::fromJson(run.out.toUtf8())["Approved"];
        EXPECT_TRUE(approved.isBool()) << run.out.toStdString();
        EXPECT_EQ(approved.toBool(), c.approved) << run.out.toStdString();
      } else {
        // A refused connection prints no fields, and so no approval either.
        EXPECT_EQ(run.out.count("\nApproved: yes\n"), c.approved ? 1 : 0) << run.out.toStdString();
        EXPECT_EQ(run.out.count("\nApproved: no\n"), c.approved || c.script.empty() ? 0 : 1)
            << run.out.toStdString();
      }
    }
  }
}

TEST(CliTest, RawShowsTheWireWithCardNumbersMasked) {
  FakeCardReader service;
  service.Serve({ReadRequest(), Send(std::string("\"PAN\": \"6037991234567890\"\x01\r\n", 28)),
                 Send("\"ReturnCode\": 100\r\n"), Close()});
  const ProgramRun run = Sale({"--port", QString::number(service.Port()), "--raw"});
  EXPECT_EQ(run.exit_code, 0);
  // The trace goes to standard error: standard output keeps the fields alone.
  EXPECT_TRUE(run.err.contains(QString::fromStdString("> " + kDefaultRequest + "\\r\\n")))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("< \"PAN\": \"603799******7890\"\\x01  (CR LF)\n"))
      << run.err.toStdString();
  EXPECT_FALSE(run.err.contains("6037991234567890") || run.out.contains("6037991234567890"));
  EXPECT_TRUE(run.err.contains("(the service closed the connection)\nround trip "));
  EXPECT_TRUE(run.out.startsWith("ReqID: ")) << run.out.toStdString();
}

// A service on Windows that copies a wide-character card number into its reply sends a NUL after
// each digit: the field, the JSON output and the trace mask it as any other number.
TEST(CliTest, ANumberWithANulAfterEachDigitIsMasked) {
  const auto between = [](std::string_view digits, std::string_view separator) {
    std::string out(1, digits.front());
    for (char digit : digits.substr(1)) (out += separator) += digit;
    return out;
  };
  FakeCardReader service;
  service.Serve({ReadRequest(),
                 Send("\"PAN\": \"" + between("4539148803436467", std::string(1, '\0')) +
                      "\",\r\n\"ReturnCode\": 100\r\n"),
                 Close()});
  const ProgramRun run = Sale({"--port", QString::number(service.Port()), "--raw", "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
  EXPECT_EQ(QJsonDocument::fromJson(run.out.toUtf8())["PAN"].toString().toStdString(),
            between("453914******6467", std::string(1, '\0')))
      << run.out.toStdString();
  EXPECT_TRUE(run.err.contains(QString::fromStdString(between("453914******6467", "\\x00"))))
      << run.err.toStdString();
}

// One contract for every output: --json is one JSON document whatever else is asked, and says
// how the exchange ended; a repeat count of 1 is a repeat like any other.
TEST(CliTest, OutputsKeepTheirContract) {
  FakeCardReader service;
  const QString port = QString::number(service.Port());
  const auto json_of = [](const ProgramRun& run) {
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return object;
  };

  service.Serve({ReadRequest(), Send("\"ReqID\": 3\n\"ReturnCode\": 100\ncut"), Close()});
  const ProgramRun traced = Sale({"--port", port, "--json", "--raw"});
  EXPECT_EQ(json_of(traced).value("ReqID").toString(), "3");
  EXPECT_TRUE(traced.err.contains("< \"ReqID\": 3  (LF)\n")) << traced.err.toStdString();
  EXPECT_TRUE(traced.err.contains("< cut  (no line end: dropped)\n")) << traced.err.toStdString();

  service.Serve(Answer(kGreenReply));
  const ProgramRun once = Sale({"--port", port, "--repeat", "1"});
  EXPECT_TRUE(once.out.contains("Sales: 1, green 1, red 0, black 0, failed 0\n"))
      << once.out.toStdString();
  service.Serve(Answer(kGreenReply));
  EXPECT_EQ(json_of(Sale({"--port", port, "--repeat", "1", "--json"}))
                .value("Repeat")
                .toObject()
                .value("sales")
                .toInt(),
            1);

  // A refused connection: how it ended, and no field, since no reply filled one.
  const std::uint16_t unused = UnusedPort();
  const ProgramRun refused = Sale({"--port", QString::number(unused), "--json"});
  EXPECT_EQ(refused.exit_code, 3);
  const QJsonObject nothing = json_of(refused);
  EXPECT_TRUE(nothing.value("End").toString().startsWith(
      QString("could not connect to the service on 127.0.0.1:%1").arg(unused)))
      << refused.out.toStdString();
  EXPECT_FALSE(nothing.contains("ReqID"));
  EXPECT_EQ(nothing.value("StatusColour").toString(), "none");
  // With --check the member is there, empty: nothing came to check.
  const ProgramRun refused_checked = Sale({"--port", QString::number(unused), "--json", "--check"});
  EXPECT_EQ(refused_checked.exit_code, 3);
  EXPECT_EQ(json_of(refused_checked).value("Findings"), QJsonValue(QJsonArray()))
      << refused_checked.out.toStdString();

  // A reply cut short: only what it filled.
  service.Serve({ReadRequest(), Send("\"ReqID\": 4\n"), Pause(50ms), Close()});
  const QJsonObject partial = json_of(Sale({"--port", port, "--json"}));
  EXPECT_EQ(partial.value("ReqID").toString(), "4");
  EXPECT_FALSE(partial.contains("ReturnCode"));
}

// A service that resets the connection: the lines before count, as the window counts them, but
// the command line says so, and the check reports it.
TEST(CliTest, AResetIsSaid) {
  FakeCardReader service;
  const QString port = QString::number(service.Port());
  service.Serve({ReadRequest(), Send(kGreenReply), Pause(50ms), Reset()});
  const ProgramRun plain = Sale({"--port", port});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_TRUE(plain.err.contains(
      "the service reset the connection instead of closing it, after 2 reply lines"))
      << plain.err.toStdString();

  service.Serve({ReadRequest(), Send(kGreenReply), Pause(50ms), Reset()});
  const ProgramRun checked = Sale({"--port", port, "--check"});
  EXPECT_EQ(checked.exit_code, 4);
  EXPECT_TRUE(
      checked.out.contains("reply: the service reset the connection instead of closing "
                           "it, after line 2"))
      << checked.out.toStdString();

  // Windows may discard reply bytes that had arrived but were not yet read: both say so there.
  for (const QString& said : {plain.err, checked.out}) {
    EXPECT_EQ(said.contains(kMayBeLost), kWindows) << said.toStdString();
  }
}

// A reset right after the reply, with no pause: every line counts each time, and the end is
// either a close (as Wine may tell it) or a reset that says what it may have cost.
TEST(CliTest, AResetRightAfterTheReplyCostsNoLine) {
  FakeCardReader service;
  const QString port = QString::number(service.Port());
  for (int run = 0; run < 10; ++run) {
    service.Serve({ReadRequest(), Send(TypicalReply()), Reset()});
    const ProgramRun checked = Sale({"--port", port, "--check"});
    EXPECT_TRUE(checked.out.contains("ReturnCode: 100\n") && checked.out.contains("PcID: 1234\n"))
        << checked.out.toStdString() << checked.err.toStdString();
    // The reply carries a card number in the clear: the check finds something either way.
    EXPECT_EQ(checked.exit_code, 4) << checked.err.toStdString();
    const bool reset = checked.err.contains("the service reset the connection");
    EXPECT_EQ(checked.out.contains("reset the connection instead of closing it, after line 14"),
              reset)
        << checked.out.toStdString();
    if (reset) {
      EXPECT_EQ(checked.err.contains(kMayBeLost), kWindows) << checked.err.toStdString();
    } else {
      EXPECT_TRUE(checked.err.isEmpty()) << checked.err.toStdString();
    }
  }
}

TEST(CliTest, FailuresAndBadUsage) {
  const std::uint16_t unused = UnusedPort();
  const ProgramRun refused = Sale({"--port", QString::number(unused)});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
  const QStringList complaint = refused.err.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(complaint.size(), 1) << refused.err.toStdString();
  EXPECT_TRUE(complaint[0].startsWith(
      QString("cardreader-sale: could not connect to the service on 127.0.0.1:%1: ").arg(unused)))
      << refused.err.toStdString();

  FakeCardReader service;
  service.Serve({ReadRequest(), Send(std::string(20000, 'x')), Close()});
  const ProgramRun too_long = Sale({"--port", QString::number(service.Port())});
  EXPECT_EQ(too_long.exit_code, 3);
  EXPECT_TRUE(too_long.err.contains("too long"));

  for (const QStringList& usage :
       {QStringList{}, QStringList{"--port"}, QStringList{"--bogus"},
        QStringList{"--port", "1", "extra"}, QStringList{"--port", "1", "--repeat", "0"},
        QStringList{"--port", "1", "--repeat", "1000001"},
        QStringList{"--port", "1", "--repeat", "x"},
        // A flag takes no value: --check=false would turn the check off without a word.
        QStringList{"--port", "1", "--check=false"}, QStringList{"--port", "1", "--json=0"}}) {
    EXPECT_EQ(Sale(usage).exit_code, 64) << usage.join(' ').toStdString();
  }
}

TEST(CliTest, PortTextsThatReadAsZeroAreBadUsage) {
  FakeCardReader service;
  const std::pair<const char*, const char*> cases[] = {
      {"", "--port \"\" reads as port 0: it is empty"},
      {" \t", "--port \" \\x09\" reads as port 0: it is empty"},
      {"abc", "--port \"abc\" reads as port 0: it is 0 or not a number"},
      {"0", "--port \"0\" reads as port 0: it is 0 or not a number"},
      {"65536", "65536 is a multiple of 65536, and the port is its low 16 bits"},
      {"0x20000", "131072 is a multiple of 65536"},
      {"-65536", "-65536 is a multiple of 65536"},
      {"2147483648", "\"2147483648\" reads as port 0: it is beyond -2147483648 to 2147483647"},
      {"\u06F9\u06F9\u06F9\u06F9\u06F9\u06F9\u06F9\u06F9\u06F9\u06F9\u06F9", "it is beyond"},
      {"-(2,147,483,649)", "it is beyond"},
      {"0x100000000", "it is beyond"},
      {"12abc", "it is 0 or not a number"},
  };
  for (const auto& [port, says] : cases) {
    const ProgramRun run = Sale({"--port", port});
    EXPECT_EQ(run.exit_code, 64) << port;
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(says))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << port;
  }
  EXPECT_EQ(service.Connections(), 0);
}

// A Persian keyboard types the port in its own digits, with its own thousands separator (or, on
// some layouts, the Arabic comma); they read as the digits and the comma they are.
TEST(CliTest, PortInPersianOrArabicIndicDigitsReachesTheService) {
  const struct {
    char16_t zero;
    QString separator;
  } cases[] = {{u'\u06F0', ""}, {u'\u0660', ""}, {u'\u06F0', "\u066C"}, {u'\u0660', "\u060C"}};
  for (const auto& [zero, separator] : cases) {
    FakeCardReader service;
    service.Serve({ReadRequest(), Send("\"ReasonCode\": 0\n\"ReturnCode\": 100\n"), Close()});
    QString port = QString::number(service.Port());
    for (QChar& digit : port) digit = QChar(zero + digit.digitValue());
    port.insert(port.size() - 3, separator);
    const ProgramRun run = Sale({"--port", port});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_EQ(service.Connections(), 1);
  }
}

// A reply given on standard input or in a file is shown and checked as the same reply from a
// live service: the same fields, findings and exit status.
TEST(CliTest, FromGivesWhatALiveReplyGives) {
  const std::string replies[] = {
      TypicalReply(),
      "\"ReqID\":\"17\",\r\n\"ReasonCode\": \"109\",\r\n\"ReturnCode\": \"51\"\r\n}",
      "\"ReturnCode\": \"\u06F1\u06F0\u06F0\"\n\"PcID\": \"1234\"}",
  };
  for (const std::string& reply : replies) {
    FakeCardReader service;
    service.Serve(Answer(reply));
    const ProgramRun live = Sale({"--port", QString::number(service.Port()), "--check"});

    QProcess piped;
    piped.start(CARDREADER_SALE_PATH, {"--check", "--from", "-"},
                QIODevice::ReadWrite | QIODevice::Text);
    ASSERT_TRUE(piped.waitForStarted());
    piped.write(QByteArray::fromStdString(reply));
    piped.closeWriteChannel();
    ASSERT_TRUE(piped.waitForFinished(20000));
    EXPECT_EQ(piped.exitCode(), live.exit_code) << reply;
    EXPECT_EQ(QString::fromUtf8(piped.readAllStandardOutput()), live.out) << reply;

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray::fromStdString(reply));
    file.close();
    const ProgramRun from_file = Sale({"--check", "--json", "--from", file.fileName()});
    EXPECT_EQ(from_file.exit_code, live.exit_code) << reply;
    EXPECT_EQ(QJsonDocument::fromJson(from_file.out.toUtf8())["Findings"].toArray().size(),
              live.out.count("\n  "))
        << reply;
  }
  const ProgramRun missing = Sale({"--from", "no such file"});
  EXPECT_EQ(missing.exit_code, 64);
  EXPECT_TRUE(missing.err.contains("cannot read --from \"no such file\""))
      << missing.err.toStdString();
}

// A simulator started as a process, listening on a free port that it takes itself (--port 0)
// and names in its first line, until the test ends.
class SimProcess {
 public:
  explicit SimProcess(QStringList arguments) {
    process_.start(CARDREADER_SIM_PATH, arguments << "--port"
                                                  << "0");
    // It says so once it listens: "listening on 127.0.0.1:PORT".
    while (!output_.contains('\n') && process_.waitForReadyRead(10000)) {
      output_ += process_.readAllStandardOutput();
    }
    const QByteArray first = output_.left(output_.indexOf('\n')).trimmed();
    const QByteArray said = "listening on 127.0.0.1:";
    EXPECT_TRUE(first.startsWith(said)) << output_.toStdString();
    port_ = QString::fromLatin1(first.mid(said.size()));
  }
  ~SimProcess() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  QString Port() const { return port_; }

 private:
  QString port_;
  QProcess process_;
  QByteArray output_;
};

// A reply as a service sends it, recorded once: replayed by the simulator and checked from the
// file, it gives what the live exchange gave (fields, status, findings, exit status), and the
// file shows what happened on the wire.
struct RoundTripCase {
  const char* name;
  std::vector<Step> script;  // after the request
  std::vector<const char*> in_file;
  std::vector<const char*> not_in_file;
};

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, ReplayGivesWhatTheLiveReplyGave) {
  FakeCardReader service;
  std::vector<Step> script{ReadRequest()};
  script.insert(script.end(), GetParam().script.begin(), GetParam().script.end());
  service.Serve(script);
  // In a folder, not a QTemporaryFile: that one stays open, so no file could take its place.
  QTemporaryDir directory;
  const QString recording = directory.filePath("reply.jsonl");
  const QStringList check{"--check", "--json"};
  const ProgramRun live = Sale(QStringList(check) << "--port" << QString::number(service.Port())
                                                  << "--record" << recording << "--amount"
                                                  << "2500"
                                                  << "--raw");
  const QString file = FileText(recording);
  for (const char* text : GetParam().in_file) {
    EXPECT_TRUE(file.contains(QString::fromUtf8(text))) << text << "\n" << file.toStdString();
  }
  for (const char* text : GetParam().not_in_file) {
    EXPECT_FALSE(file.contains(QString::fromUtf8(text))) << text << "\n" << file.toStdString();
  }

  const SimProcess sim({"--replay", recording});
  const ProgramRun replayed = Sale(QStringList(check) << "--port" << sim.Port());
  const ProgramRun from_file = Sale(QStringList(check) << "--from" << recording << "--raw");
  for (const ProgramRun* again : {&replayed, &from_file}) {
    EXPECT_EQ(again->exit_code, live.exit_code) << again->err.toStdString();
    EXPECT_EQ(again->out, live.out);
  }
  // The trace of the played reply shows the request it answered, as the live trace did.
  const auto request_traced = [](const QString& trace) {
    return trace.split('\n').filter(QRegularExpression("^> ")).join('\n');
  };
  EXPECT_TRUE(request_traced(live.err).contains("\"Amount\":\"2500\"")) << live.err.toStdString();
  EXPECT_EQ(request_traced(from_file.err), request_traced(live.err));
}

const std::string kCleanReply = [] {
  std::string reply = TypicalReply();
  reply.replace(reply.find("6037991234567890"), 16, "603799******7890");
  return reply;
}();

INSTANTIATE_TEST_SUITE_P(
    Services, RoundTripTest,
    testing::Values(
        RoundTripCase{"Clean",
                      {Send(kCleanReply), Close()},
                      {"\"concealed_card_numbers\":0}",
                       "\"text\":\"{\\r\\n\\\"ReqID\\\": ", "\"end\":\"closed\""},
                      {"\"hex\""}},
        RoundTripCase{"LineCutAcrossPieces",
                      {Send("{\r\n\"ReasonCode\": \"0\",\r\n\"Return"), Pause(200ms),
                       Send("Code\": \"100\"\r\n}\r\n"), Close()},
                      {"\"text\":\"Code\\\": \\\"100\\\"\\r\\n}\\r\\n\"}"},
                      {}},
        RoundTripCase{"PauseLongerThanTheReadTimeout",
                      {Send("\"ReasonCode\": 0\n\"ReturnCode\": 100\n"), Pause(5500ms), Close()},
                      {"{\"after_ms\":5", "\"end\":\"closed\""},
                      {}},
        RoundTripCase{"ResetAfterTheLastLine",
                      {Send("\"ReasonCode\": 0\r\n\"ReturnCode\": 100\r\n"), Pause(50ms), Reset()},
                      {"\"end\":\"reset\""},
                      {}},
        RoundTripCase{"InvalidUtf8",
                      {Send("\"ReqID\": \"\xFF\xFE\"\r\n\"ReturnCode\": 100\r\n"), Close()},
                      {"\"hex\":\"225265714944223a2022fffe22"},
                      {}},
        RoundTripCase{"CardNumberInTheClear",
                      {Send(TypicalReply()), Close()},
                      {"\"concealed_card_numbers\":1,", "\"PAN\\\": \\\"603799"},
                      {"6037991234567890"}}),
    ParamName());

// Text as a person reads it for card digits: every decimal digit of any script as ASCII; letters
// and line ends part them, anything else is passed over.
std::string DigitsAsRead(QString text) {
  // Escapes as the outputs write them (\uXXXX, \xNN) read as what they stand for.
  static const QRegularExpression escape(R"(\\u([0-9a-fA-F]{4})|\\x([0-9a-fA-F]{2}))");
  for (QRegularExpressionMatch match = escape.match(text); match.hasMatch();
       match = escape.match(text, match.capturedStart())) {
    const QString hex = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    text.replace(match.capturedStart(), match.capturedLength(), QChar(hex.toUShort(nullptr, 16)));
  }
  std::string read;
  for (const QChar c : text) {
    if (c.isDigit()) {
      read += static_cast<char>('0' + c.digitValue());
    } else if (c.isLetter() || c == '\n') {
      read += '|';
    }
  }
  return read;
}

// Everything a recording holds as text: the request, each piece (hex ones decoded), the notes.
QString RecordedText(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QString text;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    for (const char* key : {"request", "text", "as_text", "exchange"}) {
      text += event.value(key).toString() + "\n";
    }
    text += QString::fromUtf8(QByteArray::fromHex(event.value("hex").toString().toLatin1()));
  }
  return text;
}

// Card numbers as services and people write them, with their digits 7 to 12 "876543": on no path
// (plain, JSON, the --raw trace, the findings, the recording, its replays) do those digits show,
// in any field, whatever digits stand beside them, and the card-number field shows the same
// live and replayed.
TEST(CliTest, CardNumbersNeverLeaveInTheClear) {
  const std::string end = "\"ReasonCode\": 0\r\n\"ReturnCode\": 100\r\n";
  const std::string persian =
      "\u06F6\u06F0\u06F3\u06F7\u06F9\u06F9\u06F8\u06F7\u06F6\u06F5"
      "\u06F4\u06F3\u06F2\u06F1\u06F0\u06F8";
  const struct {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"CommaInside", {"\"PAN\": \"6037,998765432108\",\r\n"}},
      {"QuoteInside", {"\"PAN\": \"6037\"998765432108\",\r\n"}},
      {"PersianDigits", {"\"PAN\": \"" + persian + "\",\r\n"}},
      {"NoBlankAfterTheColon", {"\"PAN\":\"6037998765432108\",\r\n"}},
      {"BlanksCutAcrossPieces", {"\"PAN\": \"6037 99", "87 6543 2108\",\r\n"}},
      {"InvisibleAndNoBreakSpaces", {"\"PAN\": \"6037\u200B9987\u00A06543\u20602108\",\r\n"}},
      {"PersianDigitCutAcrossPieces",
       {"\"PAN\": \"" + persian.substr(0, 13), persian.substr(13) + "\",\r\n"}},
      {"DashesInAMessage", {"\"Message\": \"card 6037-9987-6543-2108 declined\",\r\n"}},
      {"NextLineAndLineSeparator", {"\"PAN\": \"6037\u00859987\u20286543\u034F2108\",\r\n"}},
      {"JsonEscapedBlanks", {"\"PAN\": \"6037\\u00209987\\u00206543\\u00202108\",\r\n"}},
      {"JsonEscapedDigit", {"\"AccountNo\": \"\\u0036037998765432108\",\r\n"}},
      {"CommasInAnotherField", {"\"AccountNo\": \"6037,9987,6543,2108\",\r\n"}},
      {"BulletsInAMessage", {"\"Message\": \"card 6037\u20229987\u20226543\u20222108\",\r\n"}},
      {"MiddleDotsInThePan", {"\"PAN\": \"6037\u00B79987\u30FB6543\u22192108\",\r\n"}},
      {"DigitsBeforeInThePan", {"\"PAN\": \"0825 6037 9987 6543 2108\",\r\n"}},
      {"DigitsBeforeInAMessage", {"\"Message\": \"card 15 - 6037 9987 6543 2108\",\r\n"}},
  };
  const auto clear = [](const QString& text) {
    return DigitsAsRead(text).find("876543") != std::string::npos;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> script{ReadRequest()};
    for (const std::string& piece : c.pieces) {
      script.push_back(Send(piece));
      script.push_back(Pause(30ms));
    }
    script.push_back(Send(end));
    script.push_back(Close());
    FakeCardReader service;
    QTemporaryDir folder;
    const QString recording = folder.filePath("r.jsonl");
    // Typed with characters the request cannot carry: they go out as "?".
    const QStringList amount{"--amount", QString::fromUtf8("6037\u200B9987\u00A06543\u20602108")};
    service.Serve(script);
    const ProgramRun plain =
        Sale(QStringList(amount) << "--port" << QString::number(service.Port()) << "--check"
                                 << "--raw"
                                 << "--record" << recording);
    service.Serve(script);
    const ProgramRun json =
        Sale(QStringList(amount) << "--port" << QString::number(service.Port()) << "--check"
                                 << "--json");
    const ProgramRun from_file = Sale({"--from", recording, "--check", "--json", "--raw"});
    const SimProcess sim({"--replay", recording});
    const ProgramRun replayed = Sale({"--port", sim.Port(), "--check", "--json"});

    EXPECT_FALSE(clear(RecordedText(recording))) << RecordedText(recording).toStdString();
    for (const ProgramRun* run : {&plain, &json, &from_file, &replayed}) {
      EXPECT_FALSE(clear(run->err)) << run->err.toStdString();
      EXPECT_FALSE(clear(run->out)) << run->out.toStdString();
    }
    EXPECT_TRUE(plain.out.contains("a card number in the clear")) << plain.out.toStdString();
    const QString pan = QJsonDocument::fromJson(json.out.toUtf8())["PAN"].toString();
    EXPECT_EQ(QJsonDocument::fromJson(from_file.out.toUtf8())["PAN"].toString(), pan);
    EXPECT_EQ(QJsonDocument::fromJson(replayed.out.toUtf8())["PAN"].toString(), pan);
  }
}

// The file `name` in `folder`, written with `text`.
QString WrittenFile(const QTemporaryDir& folder, const char* name, const std::string& text) {
  const QString path = folder.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.data(), static_cast<qint64>(text.size()));
  return path;
}

// A file that is no recording, or a damaged one, is named by its line in the message of either
// reader, and an argument by its option; a card number in them shows no more than its first 6
// and last 4 digits.
TEST(CliTest, MessagesQuoteNoCardNumber) {
  QTemporaryDir folder;
  const auto written = [&folder](const char* name, const std::string& text) {
    return WrittenFile(folder, name, text);
  };
  const std::string recording =
      "{\"recording\":\"cardreader-sale reply\",\"version\":1,\"concealed_card_numbers\":0}\n"
      "{\"request\":\"x\"}\n{\"after_ms\":0,\"end\":\"closed\",\"exchange\":\"x\"}\n";
  const QString plain = written("plain.txt", "PAN 6037 9987 6543 2108 from the shop\n");
  const QString noted =
      written("noted.jsonl", "# card 6037\u20229987\u20226543\u20222108\n" + recording);
  for (const ProgramRun& run :
       {RunProgram(CARDREADER_SIM_PATH, {"--port", "0", "--replay", plain}),
        RunProgram(CARDREADER_SIM_PATH, {"--port", "0", "--replay", noted}),
        Sale({"--from", noted}),
        RunProgram(CARDREADER_SIM_PATH, {"--port", "0", "--outcome", "6037 9987 6543 2108"}),
        Sale({"--port", "card 6037-9987-6543-2108"}), Sale({"--repeat", "6037998765432108"})}) {
    EXPECT_EQ(run.exit_code, 64) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("line 1") || run.err.contains("--")) << run.err.toStdString();
    EXPECT_EQ(DigitsAsRead(run.err).find("876543"), std::string::npos) << run.err.toStdString();
  }
}

// A till that sends a card number in the request (as the amount, and after the request line):
// the simulator's findings on standard error and its journal show no more than its first 6 and
// last 4 digits.
TEST(CliTest, TheSimulatorQuotesNoCardNumberOfARequest) {
  QProcess sim;
  sim.start(CARDREADER_SIM_PATH, {"--port", "0", "--requests", "1", "--journal", "-"});
  QByteArray out;
  while (!out.contains("\n") && sim.waitForReadyRead(10000)) out += sim.readAllStandardOutput();
  const QString port = QString::fromUtf8(out).section(':', 1).trimmed();
  ASSERT_FALSE(port.isEmpty()) << out.toStdString();
  const ProgramRun sale = Sale({"--port", port, "--amount", "6037\u20229987\u20226543\u20222108"});
  ASSERT_TRUE(sim.waitForFinished(20000));
  out += sim.readAllStandardOutput();
  const QString err = QString::fromUtf8(sim.readAllStandardError());
  EXPECT_TRUE(err.contains("Amount")) << err.toStdString();
  // The sale's own output is the simulator's reply, whose terminal number holds 876543.
  for (const QString& text : {QString::fromUtf8(out), err, sale.err}) {
    EXPECT_EQ(DigitsAsRead(text).find("876543"), std::string::npos) << text.toStdString();
  }
}

// Started by a path, as a script starts them, both programs' usage names the program: the
// manual pages are made from it.
TEST(CliTest, HelpNamesTheProgramNotItsPath) {
  for (const auto& [path, usage] : {std::pair{CARDREADER_SALE_PATH, "Usage: cardreader-sale ["},
                                    std::pair{CARDREADER_SIM_PATH, "Usage: cardreader-sim ["}}) {
    const ProgramRun run = RunProgram(path, {"--help"});
    EXPECT_EQ(run.exit_code, 0) << path;
    EXPECT_TRUE(run.out.contains(QString("\n") + usage) || run.out.startsWith(usage))
        << run.out.left(300).toStdString();
  }
}

// Texts that no builder masked, or that a library words in its own way, leave each output with
// no more of a card number than its first 6 and last 4 digits all the same: each output's writer
// hides it. The simulator's rule names in its journal, the JSON reader's errors on a rules file
// and a recording, a recording's header (for both readers) and its end line's words, a path
// given as an option.
TEST(CliTest, EveryOutputHidesACardNumberWhateverBuiltTheText) {
  QTemporaryDir folder;
  const auto written = [&folder](const char* name, const std::string& text) {
    return WrittenFile(folder, name, text);
  };
  const std::string head =
      "{\"recording\":\"cardreader-sale reply\",\"version\":1}\n{\"request\":\"x\"}\n";
  // Every output of both readers of one recording.
  const auto read_by_both = [](const QString& recording) {
    const ProgramRun sale = Sale({"--from", recording, "--raw", "--json"});
    const ProgramRun sim = RunProgram(CARDREADER_SIM_PATH, {"--port", "0", "--replay", recording});
    return std::vector<QString>{sale.out, sale.err, sim.err};
  };
  // The journal and standard error of a simulator that answers one sale by `rules`, and the
  // sale's messages (its output is the simulator's reply, whose terminal number holds 876543).
  const auto one_sale = [&](const QString& rules) {
    const QString journal = folder.filePath("journal.jsonl");
    QProcess sim;
    sim.start(CARDREADER_SIM_PATH,
              {"--port", "0", "--requests", "1", "--rules", rules, "--journal", journal});
    QByteArray out;
    while (!out.contains("\n") && sim.waitForReadyRead(10000)) out += sim.readAllStandardOutput();
    const QString port = QString::fromUtf8(out).section(':', 1).trimmed();
    EXPECT_FALSE(port.isEmpty()) << out.toStdString();
    const ProgramRun sale = Sale({"--port", port, "--json"});
    EXPECT_TRUE(sim.waitForFinished(20000));
    return std::vector<QString>{FileText(journal), QString::fromUtf8(sim.readAllStandardError()),
                                sale.err};
  };
  const struct {
    const char* name;
    std::function<std::vector<QString>()> outputs;
  } cases[] = {
      {"RuleNameInTheJournal",
       [&] {
         return one_sale(written(
             "named.json", R"({"rules":[{"name":"card 6037998765432108","answer":"approved"}]})"));
       }},
      {"JsonErrorOnARulesFile",
       [&] {
         const QString rules =
             written("tab.json", "{\"rules\":[{\"name\":\"603799876543\t2108\"}]}");
         return std::vector<QString>{
             RunProgram(CARDREADER_SIM_PATH, {"--port", "0", "--rules", rules}).err};
       }},
      {"JsonErrorOnARecordingLine",
       [&] {
         return read_by_both(
             written("tab.jsonl", head + "{\"after_ms\":0,\"text\":\"603799876543\t2108\"}\n"));
       }},
      {"RecordingHeader",
       [&] {
         return read_by_both(
             written("header.jsonl", "{\"recording\":\"6037998765432108\",\"version\":1}\n"));
       }},
      {"RecordingHeaderInEscapes",
       [&] {
         return read_by_both(written(
             "escaped.jsonl",
             "{\"recording\":\"\\u0036\\u0030\\u0033\\u0037\\u0039\\u0039\\u0038\\u0037\\u0036"
             "\\u0035\\u0034\\u0033\\u0032\\u0031\\u0030\\u0038\",\"version\":1}\n"));
       }},
      {"EndLineWords",
       [&] {
         const QString refused =
             written("refused.jsonl", head +
                                          "{\"after_ms\":0,\"end\":\"refused\",\"exchange\":\"no "
                                          "6037 9987 6543 2108\"}\n");
         const ProgramRun plain = Sale({"--from", refused});
         const ProgramRun json = Sale({"--from", refused, "--json"});
         return std::vector<QString>{plain.err, json.out, json.err};
       }},
      {"PathInAnOption",
       [&] {
         const QString journal = folder.filePath("6037998765432108/none/journal.jsonl");
         return std::vector<QString>{
             RunProgram(CARDREADER_SIM_PATH, {"--port", "0", "--journal", journal}).err};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<QString> outputs = c.outputs();
    EXPECT_FALSE(outputs.front().isEmpty() && outputs.back().isEmpty());
    for (const QString& text : outputs) {
      EXPECT_EQ(DigitsAsRead(text).find("876543"), std::string::npos) << text.toStdString();
      EXPECT_FALSE(text.contains("<U+")) << text.toStdString();
    }
  }
}

// The refusals that the option parsers find are worded alike by both programs, and Windows' /?
// is --help for both.
TEST(CliTest, BothProgramsReadTheirCommandLineAlike) {
  const std::pair<QStringList, QString> cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--bogus=3"}, "unknown option \"--bogus\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"--port", "5", "extra"}, "unexpected argument \"extra\""},
      {{"--port"}, "--port needs a value"},
      {{"--port", "5", "--port", "6"}, "--port is given more than once"},
  };
  for (const char* program : {CARDREADER_SALE_PATH, CARDREADER_SIM_PATH}) {
    const QString name = QFileInfo(program).baseName();
    for (const auto& [arguments, says] : cases) {
      const ProgramRun run = RunProgram(program, arguments);
      EXPECT_EQ(run.exit_code, 64) << program << " " << arguments.join(' ').toStdString();
      EXPECT_EQ(run.err, name + ": " + says + "; see --help\n") << program;
    }
    const ProgramRun help = RunProgram(program, {"/?"});
    EXPECT_EQ(help.exit_code, 0) << program << help.err.toStdString();
    EXPECT_EQ(help.out, RunProgram(program, {"--help"}).out) << program;
    EXPECT_TRUE(help.out.contains("--port")) << program;
  }
  // The simulator's --help-all, which its help lists, prints help: it never starts listening.
  const ProgramRun help_all = RunProgram(CARDREADER_SIM_PATH, {"--help-all", "--port", "0"});
  EXPECT_EQ(help_all.exit_code, 0) << help_all.err.toStdString();
  EXPECT_TRUE(help_all.out.startsWith("Usage: cardreader-sim")) << help_all.out.toStdString();
}

// Which sale --record keeps, and what it says when there is none or the file cannot be made.
TEST(CliTest, RecordKeepsTheSaleThatMatters) {
  FakeCardReader service;
  const QString port = QString::number(service.Port());
  QTemporaryDir directory;
  const QString file = directory.filePath("reply.jsonl");
  const auto recorded = [&file] { return FileText(file); };

  // With --repeat, the first failure rather than the last sale.
  service.Serve(Answer("\"ReqID\": 1\n" + kGreenReply));
  service.Serve(Answer("\"ReqID\": 2\n"));
  service.Serve(Answer("\"ReqID\": 3\n"));
  service.Serve(Answer("\"ReqID\": 4\n" + kGreenReply));
  EXPECT_EQ(Sale({"--port", port, "--repeat", "4", "--record", file}).exit_code, 3);
  EXPECT_TRUE(recorded().contains("\"ReqID\\\": 2")) << recorded().toStdString();
  // Without a failure, the last.
  service.Serve(Answer("\"ReqID\": 5\n" + kGreenReply));
  service.Serve(Answer("\"ReqID\": 6\n" + kGreenReply));
  EXPECT_EQ(Sale({"--port", port, "--repeat", "2", "--record", file}).exit_code, 0);
  EXPECT_TRUE(recorded().contains("\"ReqID\\\": 6")) << recorded().toStdString();

  // Plain reply bytes become a recording that plays as they did.
  QTemporaryFile plain;
  ASSERT_TRUE(plain.open());
  plain.write(QByteArray::fromStdString(kBlackReply));
  plain.close();
  const ProgramRun converted = Sale({"--from", plain.fileName(), "--record", file});
  EXPECT_EQ(converted.exit_code, 2);
  EXPECT_EQ(Sale({"--from", file}).out, converted.out);

  const ProgramRun refused = Sale({"--port", QString::number(UnusedPort()), "--record", file});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_TRUE(refused.err.contains("nothing recorded")) << refused.err.toStdString();
  // Targets that are no place for a recording: bad usage before any connection, which names
  // the file and why, and leaves what is there as it was.
  ASSERT_TRUE(QDir(directory.path()).mkdir("folder"));
  std::vector<std::pair<QString, QString>> unwritable = {
      {QDir::tempPath() + "/no/such/dir/r",
       "/no/such/dir/r\": cannot make a file in its folder \"" + QDir::tempPath() +
           "/no/such/dir\""},
      {"-", "\"-\": a recording is written to a file, not to standard output"},
      {"", "\"\": a recording needs a file name"},
      {QDir::tempPath() + "/", "/\": a recording needs a file name"},
      {directory.filePath("folder"), "folder\": it is a folder"},
      {directory.filePath("say\"\nhi"), "say\\\"\\x0Ahi/r\": cannot make a file in its folder"},
  };
  unwritable.back().first += "/r";
#ifndef _WIN32
  ASSERT_EQ(mkfifo(directory.filePath("fifo").toLocal8Bit().constData(), 0600), 0);
  unwritable.emplace_back(directory.filePath("fifo"),
                          "fifo\": it is a pipe (FIFO), not a regular file");
  unwritable.emplace_back("/dev/null", "\"/dev/null\": it is a device, not a regular file");
#endif
  for (const auto& [target, says] : unwritable) {
    const ProgramRun run = Sale({"--port", port, "--record", target});
    EXPECT_EQ(run.exit_code, 64) << target.toStdString();
    EXPECT_TRUE(run.err.contains("cannot write --record \"")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(says)) << run.err.toStdString();
  }
  EXPECT_TRUE(std::filesystem::is_directory(directory.filePath("folder").toStdString()));
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_fifo(directory.filePath("fifo").toStdString()));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
#endif
  EXPECT_FALSE(std::filesystem::exists("-"));
  EXPECT_EQ(service.Connections(), 6);  // none for the files that could not be made

#ifndef _WIN32  // where a test makes shortcuts, not links
  // A link is followed: the file it names gets the recording, and the link stays a link, also
  // when what it names is still to be made.
  {
    QFile earlier(directory.filePath("linked.jsonl"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  }
  for (const QString& linked : {QString("linked.jsonl"), QString("new.jsonl")}) {
    const QString link = directory.filePath("link-to-" + linked);
    ASSERT_TRUE(QFile::link(linked, link));
    EXPECT_EQ(Sale({"--from", plain.fileName(), "--record", link}).exit_code, 2);
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << link.toStdString();
    EXPECT_TRUE(FileText(directory.filePath(linked)).contains("\"recording\""));
  }
#endif
}

// Recordings edited as people edit files, each read by both programs, which must agree: a file
// that plays gives the same output from the simulator and from --from; a damaged one is refused
// by both (64) with the same line and reason.
TEST(CliTest, BothReadersAgreeOnEditedRecordings) {
  const std::string header = "{\"recording\":\"cardreader-sale reply\",\"version\":1}";
  const std::string request = "{\"request\":\"x\"}";
  const std::string piece =
      "{\"after_ms\":0,\"text\":\"\\\"ReasonCode\\\": 0\\n\\\"ReturnCode\\\": 100\\n\"}";
  const std::string end = "{\"after_ms\":0,\"end\":\"closed\"}";
  const auto lines = [](std::initializer_list<std::string> list, const char* line_end = "\n") {
    std::string text;
    for (const std::string& line : list) text += line + line_end;
    return text;
  };
  const std::string whole = lines({header, request, piece, end});
  // A request line of `size` bytes, padded with a member the readers pass over; the longest line
  // a recording may have is 1 MiB, whatever its line end.
  const auto request_of = [&request](std::size_t size) {
    const std::string start = request.substr(0, request.size() - 1) + ",\"pad\":\"";
    return start + std::string(size - start.size() - 2, 'y') + "\"}";
  };
  constexpr std::size_t kLongestLine = std::size_t{1} << 20;
  const struct {
    const char* name;
    std::string content;
    const char* refusal;  // both refuse with this line and reason, or nullptr: both play it
  } files[] = {
      {"blank first line", "\n  \n" + whole, nullptr},
      {"header members reordered",
       lines(
           {"{\"concealed_card_numbers\":0,\"version\":1,\"recording\":\"cardreader-sale reply\"}",
            request, piece, end}),
       nullptr},
      {"CR LF line ends", lines({header, request, piece, end}, "\r\n"), nullptr},
      {"byte-order mark", "\xEF\xBB\xBF" + whole, nullptr},
      {"no line end at the end", whole.substr(0, whole.size() - 1), nullptr},
      {"unknown members", lines({header, request, piece, end + "\t"}), nullptr},
      {"comment line on top", "# from the shop, 3 May\n" + whole,
       "line 1: a damaged recording: this line is \"# from the shop, 3 May\", where a "
       "recording's first line is its header {\"recording\":\"cardreader-sale reply\""},
      {"header deleted", lines({request, piece, end}),
       "line 1: a damaged recording: this line is \"{\"request\":\"x\"}\", where"},
      {"a foreign header", lines({"{\"recording\":\"other tool\",\"version\":1}", request, end}),
       "line 1: not a recording of this program: its header names \"other tool\""},
      {"a header that names no tool", lines({"{\"recording\":1,\"version\":1}", request, end}),
       "line 1: not a recording of this program: its header names \"1\""},
      {"cut short", lines({header, request, piece}),
       "line 3: the recording ends here, cut short: its end line is missing"},
      {"cut after the header", "\n" + header + "\n\n",
       "line 2: the recording ends here, without its request line"},
      {"trailing garbage", whole + "\nthanks!\n", "line 6: a line after the end line"},
      {"a piece cut in the middle", lines({header, request, piece.substr(0, 30), end}),
       "line 3: not JSON"},
      {"a NUL byte hiding the rest of a line", lines({header, request, piece, end + '\0' + "x"}),
       "line 4: a NUL byte in the line"},
      {"text in the end line",
       lines({header, request, "{\"after_ms\":0,\"text\":\"x\",\"end\":\"closed\"}"}),
       "line 3: the end line holds \"text\" or \"hex\""},
      {"empty", "", "line 1: the file is empty"},
      {"blanks past the look-ahead", std::string(100000, ' ') + std::string(30000, '\n'),
       "line 1: the file is empty"},
      {"many blank lines before the header", std::string(70000, '\n') + whole, nullptr},
      {"saved as UTF-16", std::string("\xFF\xFE{\0\"\0", 6),
       "line 1: the file is UTF-16 (an editor saved it so): save it as UTF-8"},
      {"lines ended by CR alone", lines({header, request, piece, end}, "\r"),
       "line 1: its lines end in CR alone: save it with LF or CR LF line ends"},
      {"blank lines only", "\r\n \n\t\n", "line 1: the file is empty"},
      {"a longest line", lines({header, request_of(kLongestLine), piece, end}), nullptr},
      {"a longest line, CR LF", lines({header, request_of(kLongestLine), piece, end}, "\r\n"),
       nullptr},
      {"a line over the longest", lines({header, request_of(kLongestLine + 1), piece, end}),
       "line 2: a line longer than 1 MiB"},
      {"a line over the longest, CR LF",
       lines({header, request_of(kLongestLine + 1), piece, end}, "\r\n"),
       "line 2: a line longer than 1 MiB"},
      {"a line over the longest, at the end without a line end",
       whole + request_of(kLongestLine + 1), "line 5: a line longer than 1 MiB"},
  };
  const QString green = QString::fromUtf8("Status: \u0639\u0645\u0644\u064A\u0627\u062A");
  for (const auto& file : files) {
    QTemporaryFile recording;
    ASSERT_TRUE(recording.open());
    recording.write(QByteArray::fromStdString(file.content));
    recording.close();
    const ProgramRun from_file = Sale({"--from", recording.fileName()});
    if (file.refusal) {
      const ProgramRun sim = RunProgram(CARDREADER_SIM_PATH, {"--replay", recording.fileName()});
      const QString sim_says = "cardreader-sim: --replay \"" + recording.fileName() + "\" ";
      const QString sale_says = "cardreader-sale: --from \"" + recording.fileName() + "\" ";
      EXPECT_EQ(sim.exit_code, 64) << file.name;
      EXPECT_EQ(from_file.exit_code, 64) << file.name;
      EXPECT_TRUE(sim.err.startsWith(sim_says + QString::fromUtf8(file.refusal)))
          << file.name << ": " << sim.err.toStdString();
      // The same line and reason, word for word, and nothing after it.
      EXPECT_EQ(sim.err.mid(sim_says.size()), from_file.err.mid(sale_says.size()))
          << file.name << ": " << from_file.err.toStdString();
      EXPECT_FALSE(sim.err.contains("--help")) << file.name;
      EXPECT_TRUE(from_file.out.isEmpty()) << file.name;
      continue;
    }
    const SimProcess sim({"--replay", recording.fileName()});
    const ProgramRun replayed = Sale({"--port", sim.Port()});
    EXPECT_EQ(from_file.exit_code, 0) << file.name << ": " << from_file.err.toStdString();
    EXPECT_EQ(replayed.exit_code, 0) << file.name << ": " << replayed.err.toStdString();
    EXPECT_TRUE(from_file.out.contains(green)) << file.name;
    EXPECT_EQ(replayed.out, from_file.out) << file.name;
  }

  // Plain reply bytes are not a recording: --from plays them, the simulator says what the file
  // is instead.
  QTemporaryFile plain;
  ASSERT_TRUE(plain.open());
  plain.write(QByteArray::fromStdString(kGreenReply));
  plain.close();
  EXPECT_EQ(Sale({"--from", plain.fileName()}).exit_code, 0);
  const ProgramRun sim = RunProgram(CARDREADER_SIM_PATH, {"--replay", plain.fileName()});
  EXPECT_EQ(sim.exit_code, 64);
  EXPECT_TRUE(sim.err.contains("line 1: not a recording: this line is \"\"ReasonCode\": 0\""))
      << sim.err.toStdString();
}

// --record never leaves less than there was: a run that reaches no service leaves an earlier
// recording as it was, and no file of its own beside it; a refused sale that is a run's first
// failure is kept, and says so.
TEST(CliTest, RecordLosesNothing) {
  QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  const QString target = directory.filePath("reply.jsonl");
  {
    QFile earlier(target);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier recording\n");
  }
  const ProgramRun refused =
      Sale({"--port", QString::number(UnusedPort()), "--record", target, "--repeat", "2"});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_TRUE(refused.err.contains("nothing recorded")) << refused.err.toStdString();
  EXPECT_EQ(FileText(target), "an earlier recording\n");
  EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files), QStringList{"reply.jsonl"});

  // With --repeat, a refused connection that is the run's first failure is the one kept, and
  // plays back as the refusal it was.
  FakeCardReader service;
  service.Serve({StopListening(), ReadRequest(), Send(kGreenReply), Close()});
  const ProgramRun run = Sale(
      {"--port", QString::number(service.Port()), "--record", target, "--repeat", "3", "--json"});
  EXPECT_EQ(run.exit_code, 3);
  const QString kept = FileText(target);
  EXPECT_TRUE(kept.contains("\"end\":\"refused\"")) << kept.toStdString();
  const QString end = QJsonDocument::fromJson(run.out.toUtf8())["End"].toString();
  EXPECT_TRUE(end.startsWith("could not connect to the service on 127.0.0.1:"))
      << run.out.toStdString();
  EXPECT_TRUE(kept.contains(end)) << kept.toStdString();
  const ProgramRun replayed = Sale({"--from", target, "--json", "--raw"});
  EXPECT_EQ(replayed.exit_code, 3);
  EXPECT_EQ(QJsonDocument::fromJson(replayed.out.toUtf8())["End"].toString(), end);
  // The trace says where the reply came from, not a connection that never was.
  EXPECT_TRUE(replayed.err.startsWith("no connection: the reply plays from --from \"" + target))
      << replayed.err.toStdString();
}

#ifndef _WIN32
// Interrupted while a service holds a sale after part of its reply: the recording keeps what
// was sent and received, says that the sale was interrupted, and the program then ends by the
// signal, as an interrupted program does (a shell sees 128 + the signal). Windows programs:
// check_interrupt.sh, since Wine turns a SIGINT into the console's Ctrl+C.
TEST(CliTest, AnInterruptedSaleIsRecorded) {
  const std::pair<int, const char*> interrupts[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
  for (const auto& [interrupt, name] : interrupts) {
    QTemporaryDir directory;
    const QString target = directory.filePath("reply.jsonl");
    FakeCardReader service;
    service.Serve(
        {ReadRequest(), Send("\"ReqID\": \"7\"\n\"PAN\": \"6037991234567890\"\n"), Hold()});
    QProcess sale;
    sale.setReadChannel(QProcess::StandardError);
    sale.start(CARDREADER_SALE_PATH,
               {"--port", QString::number(service.Port()), "--record", target, "--raw"});
    // The trace shows the reply's lines as they come: then the sale waits for the rest.
    QByteArray trace;
    while (!trace.contains("< \"PAN\"") && sale.waitForReadyRead(10000)) {
      trace += sale.readAllStandardError();
    }
    ASSERT_TRUE(trace.contains("< \"PAN\"")) << trace.toStdString();
    ::kill(static_cast<pid_t>(sale.processId()), interrupt);
    ASSERT_TRUE(sale.waitForFinished(10000));
    EXPECT_EQ(sale.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(sale.exitCode(), interrupt);
    service.Release();
    const QString kept = FileText(target);
    EXPECT_TRUE(kept.contains("\"text\":\"\\\"ReqID\\\": \\\"7\\\"\\n")) << kept.toStdString();
    EXPECT_TRUE(kept.contains("\"end\":\"open\",\"exchange\":\"the sale was interrupted by " +
                              QString(name) + "\"}\n"))
        << kept.toStdString();
    EXPECT_FALSE(kept.contains("6037991234567890"));
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files), QStringList{"reply.jsonl"});
    // It plays back as the open connection it was.
    const ProgramRun replayed = Sale({"--from", target, "--json"});
    EXPECT_EQ(QJsonDocument::fromJson(replayed.out.toUtf8())["End"].toString(),
              "the reply did not end in time");
  }
}
#endif

// Reply lines without end on standard input: --from stops where a live exchange stops, at the
// line limit, without waiting for an end that never comes (its memory, from outside:
// check_bounds.sh).
TEST(CliTest, FromStopsAnEndlessStreamAtTheLineLimit) {
  QProcess sale;
  sale.start(CARDREADER_SALE_PATH, {"--from", "-", "--json"});
  ASSERT_TRUE(sale.waitForStarted());
  const QByteArray lines = QByteArray("\"ReqID\": \"1\",\n").repeated(1000);
  // Far more than the 5001 lines an exchange reads.
  for (int i = 0; i < 1000 && sale.state() == QProcess::Running; ++i) {
    sale.write(lines);
    sale.waitForBytesWritten(5000);
  }
  sale.waitForFinished(20000);
  ASSERT_EQ(sale.state(), QProcess::NotRunning);
  EXPECT_EQ(sale.exitCode(), 3);
  EXPECT_EQ(QJsonDocument::fromJson(sale.readAllStandardOutput())["End"].toString(),
            "the reply did not end within the line limit");
}

// Argument lists as scripts write them, "PORT" standing for the service's port: what each sends
// as the amount, or the complaint it must give with exit 64 before any connection.
TEST(CliTest, OptionsMeanWhatTheySay) {
  const struct {
    QStringList arguments;
    const char* amount;     // the Amount member sent, or nullptr for bad usage
    const char* complaint;  // a part of the complaint, for bad usage
  } cases[] = {
      {{"--port=PORT", "--amount=", "--check"}, "", nullptr},
      {{"--port", "PORT", "--amount=", "--json"}, "", nullptr},
      {{"--port", "PORT", "--amount="}, "", nullptr},
      {{"--port", "PORT", "--amount", ""}, "", nullptr},
      {{"--amount=5", "--port=PORT"}, "5", nullptr},
      {{"--port", "PORT", "--amount=1=2"}, "1=2", nullptr},
      // Persian digits typed in a Windows console arrive whole and go out as ASCII digits.
      {{"--port", "PORT", "--amount", "\u06F1\u06F2\u06F5\u06F0"}, "1250", nullptr},
      {{"--port=", "--raw"}, nullptr, "--port \"\" reads as port 0: it is empty"},
      {{"--port", "PORT", "--amount"}, nullptr, "--amount"},
      {{"--port", "PORT", "--bogus"}, nullptr, "--bogus"},
      {{"--port", "PORT", "stray"}, nullptr, "stray"},
      // A played reply answers no request of the run.
      {{"--from", "-", "--amount", "5"}, nullptr, "--amount does not apply to --from"},
      {{"--from=-", "--repeat=2"}, nullptr, "--repeat does not apply to --from"},
      {{"--stop-on-failure", "--from", "-"}, nullptr, "--stop-on-failure does not apply to --from"},
      {{"--port", "PORT", "--stop-on-failure"},
       nullptr,
       "--stop-on-failure applies to --repeat only"},
  };
  for (const auto& c : cases) {
    FakeCardReader service;
    service.Serve(Answer(kGreenReply));
    QStringList arguments = c.arguments;
    arguments.replaceInStrings("PORT", QString::number(service.Port()));
    const ProgramRun run = Sale(arguments);
    const std::string what = arguments.join(' ').toStdString();
    if (!c.amount) {
      EXPECT_EQ(run.exit_code, 64) << what;
      EXPECT_TRUE(run.err.contains(c.complaint)) << what << ": " << run.err.toStdString();
      EXPECT_EQ(service.Connections(), 0) << what;
      continue;
    }
    ASSERT_TRUE(service.WaitUntilServed(1, 2s)) << what;
    EXPECT_NE(service.Received().at(0).find("\"Amount\":\"" + std::string(c.amount) + "\""),
              std::string::npos)
        << what << ": " << service.Received().at(0);
    // The check ran: this short reply lacks most keys, which it reports with exit 4.
    EXPECT_EQ(run.exit_code, arguments.contains("--check") ? 4 : 0)
        << what << ": " << run.err.toStdString();
    // The status line reaches the terminal as its exact Persian text.
    const QString status =
        arguments.contains("--json")
            ? QJsonDocument::fromJson(run.out.toUtf8())["StatusMessage"].toString()
            : run.out.section("Status: ", 1).section(" (", 0, 0);
    EXPECT_EQ(status,
              u"\u0639\u0645\u0644\u064A\u0627\u062A \u0628\u0627 "
              u"\u0645\u0648\u0641\u0642\u064A\u062A \u0635\u0648\u0631\u062A "
              u"\u06AF\u0631\u0641\u062A"_qs)
        << what;
    if (arguments.contains("--check")) {
      EXPECT_TRUE(run.out.contains("Check: ")) << what;
    }
  }
}

TEST(CliTest, RepeatCountsEveryOutcomeAndTimesEachSale) {
  FakeCardReader service;
  for (const std::string& reply : {kGreenReply, kRedReply, kBlackReply, kGreenReply}) {
    service.Serve(Answer(reply));
  }
  // The fifth connection finds no script: the service reads the request and closes.
  const ProgramRun run = Sale({"--port", QString::number(service.Port()), "--repeat", "5"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_TRUE(run.out.contains("Sales: 5, green 2, red 1, black 1, failed 1\n"))
      << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QRegularExpression(
      "Round trip \\(ms\\): min [0-9.]+, median [0-9.]+, p99 [0-9.]+, max [0-9.]+\n")))
      << run.out.toStdString();
  EXPECT_TRUE(run.err.contains("1 of 5 sales failed")) << run.err.toStdString();
  EXPECT_EQ(service.Connections(), 5);

  for (const std::string& reply : {kRedReply, kRedReply, kRedReply}) service.Serve(Answer(reply));
  const ProgramRun all_red = Sale({"--port", QString::number(service.Port()), "--repeat", "3"});
  EXPECT_EQ(all_red.exit_code, 1);
  EXPECT_TRUE(all_red.out.contains("Sales: 3, green 0, red 3, black 0, failed 0\n"));
}

TEST(CliTest, RepeatStopsAtTheFirstFailureOnlyWhenAsked) {
  FakeCardReader service;
  service.Serve(Answer(kGreenReply));
  service.Serve({ReadRequest(), Close()});
  service.Serve(Answer(kGreenReply));
  const ProgramRun run = Sale(
      {"--port", QString::number(service.Port()), "--repeat", "10", "--stop-on-failure", "--json"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(service.Connections(), 2);
  QJsonParseError error{};
  const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
  const QJsonObject repeat = object.value("Repeat").toObject();
  EXPECT_EQ(repeat.value("sales").toInt(), 2);
  EXPECT_EQ(repeat.value("green").toInt(), 1);
  EXPECT_EQ(repeat.value("failed").toInt(), 1);
  const QJsonObject times = repeat.value("round_trip_ms").toObject();
  EXPECT_GT(times.value("min").toDouble(), 0);
  EXPECT_LE(times.value("min").toDouble(), times.value("median").toDouble());
  EXPECT_LE(times.value("median").toDouble(), times.value("p99").toDouble());
  EXPECT_LE(times.value("p99").toDouble(), times.value("max").toDouble());
}

TEST(CliTest, CheckListsFindingsWithTheirOwnExitStatus) {
  FakeCardReader service;
  service.Serve(Answer(
      "{\r\n\"ReqID\":\"17\",\r\n\"SerialTransaction\": \"1\",\r\n\"TraceNumber\": \"2\",\r\n"
      "\"TerminalNo\": \"3\",\r\n\"TransactionDate\": \"4\",\r\n\"TransactionTime\": \"5\",\r\n"
      "\"PAN\": \"6\",\r\n\"BIN\": \"7\",\r\n\"AccountNo\": \"8\",\r\n\"ReasonCode\": \"0\",\r\n"
      "\"ReturnCode\": \"100\",\r\n\"PcID\": \"1234\"\r\n} end"));
  const ProgramRun run = Sale({"--port", QString::number(service.Port()), "--check"});
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_TRUE(run.out.contains(
      "Check: 2 findings\n"
      "  line 2: no blank after the colon: the value loses its first character, \"17\" shows "
      "as \"7\"\n"
      "  reply: the last piece of text has no line end and is dropped: \"} end\"\n"))
      << run.out.toStdString();

  // A direction mark inside a value is shown escaped, as the window shows it, and named.
  service.Serve(Answer("\"BIN\": \"60\u200F37\",\r\n\"ReturnCode\": \"100\"\r\n"));
  const ProgramRun marked = Sale({"--port", QString::number(service.Port()), "--check"});
  EXPECT_EQ(marked.exit_code, 4);
  EXPECT_TRUE(marked.out.contains("BIN: 60\\u200F37\n")) << marked.out.toStdString();
  EXPECT_TRUE(marked.out.contains("line 1: the value holds the direction control U+200F"))
      << marked.out.toStdString();

  service.Serve(Answer(
      "{\r\n\"ReqID\": \"17\",\r\n\"SerialTransaction\": \"1\",\r\n\"TraceNumber\": \"2\",\r\n"
      "\"TerminalNo\": \"3\",\r\n\"TransactionDate\": \"4\",\r\n\"TransactionTime\": \"5\",\r\n"
      "\"PAN\": \"6\",\r\n\"BIN\": \"7\",\r\n\"AccountNo\": \"8\",\r\n\"ReasonCode\": \"0\",\r\n"
      "\"ReturnCode\": \"100\",\r\n\"PcID\": \"1234\"\r\n}\r\n"));
  const ProgramRun clean = Sale({"--port", QString::number(service.Port()), "--check", "--json"});
  EXPECT_EQ(clean.exit_code, 0);
  const QJsonObject object = QJsonDocument::fromJson(clean.out.toUtf8()).object();
  ASSERT_TRUE(object.contains("Findings")) << clean.out.toStdString();
  EXPECT_TRUE(object.value("Findings").toArray().isEmpty());
}

}  // namespace
}  // namespace cardreader
