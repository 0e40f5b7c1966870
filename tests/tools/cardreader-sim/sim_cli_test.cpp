// cardreader-sim's own command line, run as a process.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryFile>

#include <string>
#include <utility>

#include "program_runs.h"

namespace cardreader {
namespace {

using namespace testing_support;

// The simulator's own arguments: every mistake is bad usage that names the option or argument.
TEST(SimCliTest, BadUsageNamesWhatIsWrong) {
  const std::pair<QStringList, const char*> cases[] = {
      {{"--bogus"}, "bogus"},
      {{"--port"}, "--port"},
      {{"--port="}, "--port \"\" is not a port"},
      {{"--port", "-1"}, "--port \"-1\" is not a port"},
      {{"--port=70000"}, "--port \"70000\" is not a port"},
      {{"--port", "5", "--delay=x"}, "--delay \"x\""},
      {{"--port", "5", "--outcome", "nope"}, "--outcome \"nope\""},
      {{"--port", "5", "extra"}, "unexpected argument \"extra\""},
      {{"--port", " 80"}, "--port \" 80\" is not a port"},
      {{"--port", "+80"}, "--port \"+80\" is not a port"},
      {{"--port", "5", "--requests", " 3"}, "--requests \" 3\" is not a number of requests"},
      {{"--port", "5", "--delay", "3600001"},
       "--delay \"3600001\" is not a number of milliseconds from 0 to 3600000"},
      {{"--port", "5", "--delay", " 1"}, "--delay \" 1\""},
      // What a terminal would obey is shown escaped, not obeyed.
      {{"--port", "5", "--outcome", "a\x1b[31m\nb"}, "--outcome \"a\\x1B[31m\\x0Ab\""},
      {{"--port", "5", "--rules", ""}, "--rules needs a file name"},
      {{"--port", "5", "--replay="}, "--replay needs a file name"},
      {{"--port", "5", "--journal", ""}, "--journal needs a file name"},
      {{"--port", "5", "--junit", "-"}, "--junit - : the report is written to a file"},
  };
  for (const auto& [arguments, says] : cases) {
    const ProgramRun run = RunProgram(CARDREADER_SIM_PATH, arguments);
    EXPECT_EQ(run.exit_code, 64) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(says)) << run.err.toStdString();
    // Only the tool speaks: no line of Qt's own (an empty file name made QFile warn).
    for (const QString& line : run.err.split('\n', Qt::SkipEmptyParts)) {
      EXPECT_TRUE(line.startsWith("cardreader-sim: ")) << run.err.toStdString();
    }
  }
}

// A file that is not a recording, or a damaged one, is bad usage that names its line, for the
// simulator and for --from alike; so are replay options that cannot apply.
TEST(SimCliTest, ReplayRefusesWhatIsNotARecording) {
  const std::string head =
      "{\"recording\":\"cardreader-sale reply\",\"version\":1}\n{\"request\":\"x\"}\n";
  const std::pair<std::string, const char*> files[] = {
      {"", "line 1: the file is empty"},
      {"\"ReturnCode\": 100\n", "line 1: not a recording"},
      {"{\"recording\":\"cardreader-sale reply\",\"version\":2}\n",
       "line 1: a recording of version 2"},
      {head + "{\"after_ms\":0,\"text\":\"a\"}\n",
       "line 3: the recording ends here, cut short: its end line is missing"},
      {head + "{\"after_ms\":-1,\"text\":\"a\"}\n", "line 3: \"after_ms\" must be"},
      {head + "{\"after_ms\":2E3242741,\"text\":\"a\"}\n", "line 3: not JSON"},
      {head + "{\"after_ms\":0,\"hex\":\"0g\"}\n", "line 3: \"hex\" must be"},
      {head + "{\"after_ms\":0,\"text\":\"a\"\n", "line 3: not JSON"},
      {head + "\n{\"after_ms\":0,\"end\":\"gone\"}\n", "line 4: \"end\" must be"},
      {head + "{\"after_ms\":0,\"end\":\"closed\"}\n{}\n", "line 4: a line after the end"},
  };
  for (const auto& [content, says] : files) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray::fromStdString(content));
    file.close();
    const ProgramRun sim = RunProgram(CARDREADER_SIM_PATH, {"--replay", file.fileName()});
    EXPECT_EQ(sim.exit_code, 64) << content;
    EXPECT_TRUE(sim.err.contains(says)) << sim.err.toStdString();
    if (content.starts_with("{")) {
      const ProgramRun sale = Sale({"--from", file.fileName()});
      EXPECT_EQ(sale.exit_code, 64) << content;
      EXPECT_TRUE(sale.err.contains(says)) << sale.err.toStdString();
    }
  }
  const std::pair<QStringList, const char*> misuses[] = {
      {{"--replay", "r", "--outcome", "bank:51"}, "--outcome and --delay do not apply"},
      {{"--replay", "r", "--speed", "0"}, "--speed \"0\" is not a speed"},
      {{"--speed", "2"}, "--speed applies to --replay only"},
      {{"--replay", "no such file"}, "cannot read --replay \"no such file\""},
  };
  for (const auto& [arguments, says] : misuses) {
    const ProgramRun run = RunProgram(CARDREADER_SIM_PATH, arguments);
    EXPECT_EQ(run.exit_code, 64) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(says)) << run.err.toStdString();
  }
}

}  // namespace
}  // namespace cardreader
