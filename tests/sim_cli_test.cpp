// cardreader-sim run as a process: its command line, and the recordings it refuses to play.
#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <string>
#include <utility>

#include "program_run.h"

namespace cardreader {
namespace {

// The simulator's own arguments: every mistake is bad usage that names the option or argument.
TEST(SimCliTest, BadUsageNamesWhatIsWrong) {
  // Each pair holds an argument list and a part of the message it must bring. 70000 is above
  // 65535, the highest TCP port, and 3600001 is one above the delay's limit. A leading blank or
  // plus sign is refused as well, though many number parsers pass over it. For the outcome with
  // control characters, the expected text has a backslash and hex digits in place of the bytes ESC
  // and LF.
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
  };
  for (const auto& [arguments, says] : cases) {
    const SaleRun run = RunProgram(CARDREADER_SIM_PATH, arguments);
    EXPECT_EQ(run.exit_code, 64) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(says)) << run.err.toStdString();
    // Only the tool speaks: no line of Qt's own (an empty file name made QFile warn).
    for (const QString& line : run.err.split('\n', Qt::SkipEmptyParts)) {
      // SkipEmptyParts drops the empty piece after the last line end, which would fail this check.
      // A line feed from an argument, printed as it came, would start a line without the prefix
      // and fail here.
      EXPECT_TRUE(line.startsWith("cardreader-sim: ")) << run.err.toStdString();
    }
  }
}

// A file that is not a recording, or a damaged one, is bad usage that names its line, for the
// simulator and for --from alike; so are replay options that cannot apply.
TEST(SimCliTest, ReplayRefusesWhatIsNotARecording) {
  const std::string head =
      "{\"recording\":\"cardreader-sale reply\",\"version\":1}\n{\"request\":\"x\"}\n";
  // 2E3242741 follows JSON's grammar, but its value is far beyond what a double holds, and the
  // refusal expected is the one for text that is not JSON. A file without an end line is reported
  // at its last line, 3, not at the line after it.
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
    // Closing flushes the buffered bytes before another process opens the file. The name stays
    // valid, and the file is removed only when the object is destroyed at the end of the pass.
    file.close();
    const SaleRun sim = RunProgram(CARDREADER_SIM_PATH, {"--replay", file.fileName()});
    EXPECT_EQ(sim.exit_code, 64) << content;
    EXPECT_TRUE(sim.err.contains(says)) << sim.err.toStdString();
    // --from also plays plain reply bytes, so a file that starts like a reply line is no error
    // there. The test on the first character skips the empty file too, which
    // BothReadersAgreeOnEditedRecordings gives to both programs.
    if (content.starts_with("{")) {
      const SaleRun sale = Sale({"--from", file.fileName()});
      EXPECT_EQ(sale.exit_code, 64) << content;
      EXPECT_TRUE(sale.err.contains(says)) << sale.err.toStdString();
    }
  }
  // The test creates no file named r, yet the texts expected for it speak of the options: these
  // are judged before the file is read.
  const std::pair<QStringList, const char*> misuses[] = {
      {{"--replay", "r", "--outcome", "bank:51"}, "--outcome and --delay do not apply"},
      {{"--replay", "r", "--speed", "0"}, "--speed \"0\" is not a speed"},
      {{"--speed", "2"}, "--speed applies to --replay only"},
      {{"--replay", "no such file"}, "cannot read --replay \"no such file\""},
  };
  for (const auto& [arguments, says] : misuses) {
    const SaleRun run = RunProgram(CARDREADER_SIM_PATH, arguments);
    EXPECT_EQ(run.exit_code, 64) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(says)) << run.err.toStdString();
  }
}

// Recordings edited as people edit files, each read by both programs, which must agree: a file
// that plays gives the same output from the simulator and from --from; a damaged one is refused
// by both (64) with the same line and reason.
TEST(SimCliTest, BothReadersAgreeOnEditedRecordings) {
  const std::string header = "{\"recording\":\"cardreader-sale reply\",\"version\":1}";
  const std::string request = "{\"request\":\"x\"}";
  // The text is escaped twice, for C++ and for JSON. Decoded, it is two reply lines, ReasonCode 0
  // and ReturnCode 100, enough for the sale to end with exit code 0.
  const std::string piece =
      "{\"after_ms\":0,\"text\":\"\\\"ReasonCode\\\": 0\\n\\\"ReturnCode\\\": 100\\n\"}";
  const std::string end = "{\"after_ms\":0,\"end\":\"closed\"}";
  // Every line gets the line end, the last one too. Cases that need a file without a final one cut
  // it off or append their last line by hand.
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
    // The 2 is for the closing quote and brace. The start is 22 bytes long, so a line of 1048576
    // bytes takes 1048576 - 22 - 2 = 1048552 letters. The size must be at least 24, or the
    // unsigned subtraction wraps.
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
  // The first word of the success status. Looking for it makes sure that a file that plays shows
  // an approved sale: two equal but wrong outputs would pass the comparison at the end of the
  // loop.
  const QString green = QString::fromUtf8("Status: \u0639\u0645\u0644\u064A\u0627\u062A");
  for (const auto& file : files) {
    QTemporaryFile recording;
    ASSERT_TRUE(recording.open());
    recording.write(QByteArray::fromStdString(file.content));
    recording.close();
    const SaleRun from_file = Sale({"--from", recording.fileName()});
    if (file.refusal) {
      const SaleRun sim = RunProgram(CARDREADER_SIM_PATH, {"--replay", recording.fileName()});
      // Before the reason, the two messages differ only in the program's name and the option.
      // Cutting these prefixes off by their length leaves texts that can be compared directly.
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
    // The simulator must still be running when the sale connects, so it is a SimProcess here;
    // RunProgram gives its result, exit code included, only once the program has ended. No port is
    // given on the command line, so the sale has to ask the object for it.
    const SimProcess sim({"--replay", recording.fileName()});
    const SaleRun replayed = Sale({"--port", sim.Port()});
    EXPECT_EQ(from_file.exit_code, 0) << file.name << ": " << from_file.err.toStdString();
    EXPECT_EQ(replayed.exit_code, 0) << file.name << ": " << replayed.err.toStdString();
    EXPECT_TRUE(from_file.out.contains(green)) << file.name;
    EXPECT_EQ(replayed.out, from_file.out) << file.name;
  }

  // Plain reply bytes are not a recording: --from plays them, the simulator says what the file
  // is instead.
  QTemporaryFile plain;
  ASSERT_TRUE(plain.open());
  plain.write("\"ReasonCode\": 0\n\"ReturnCode\": 100\n");
  plain.close();
  EXPECT_EQ(Sale({"--from", plain.fileName()}).exit_code, 0);
  const SaleRun sim = RunProgram(CARDREADER_SIM_PATH, {"--replay", plain.fileName()});
  EXPECT_EQ(sim.exit_code, 64);
  // The message puts the line it found between quotes, and that line begins with a quote of its
  // own, hence two in a row.
  EXPECT_TRUE(sim.err.contains("line 1: not a recording: this line is \"\"ReasonCode\": 0\""))
      << sim.err.toStdString();
}

}  // namespace
}  // namespace cardreader
