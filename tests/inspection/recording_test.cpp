// Recordings of a reply: card numbers concealed without changing what the tool makes of the
// reply, a file that reads back to the same recording, and damaged files refused.
#include <gtest/gtest.h>

#include "exchange/card_number.h"
#include "exchange/memory_panel.h"
#include "inspection/recording.h"
#include "inspection/recording_concealment.h"
#include "inspection/recording_text.h"
#include "inspection/replay_connection.h"
#include "inspection/reply_check.h"
#include "inspection/reply_file.h"
#include "inspection/wire_recorder.h"

namespace cardreader {
namespace {

using namespace std::chrono_literals;

struct Replayed {
  ExchangeEnd end;
  std::vector<std::string> fields;
  std::vector<Finding> findings;
  LineConnection::Time ended;  // on the replay's clock
};

// What the exchange and the check make of a recording, on the replay's own clock.
Replayed Replay(const Recording& recording) {
  MemoryPanel panel;
  ReplayConnection replay(recording.pieces, recording.end, recording.end_pause);
  ReceivedReply reply;
  replay.AddWireObserver(reply);
  reply.end = RunSaleExchange(panel, replay);
  Replayed replayed{reply.end, {}, CheckReply(reply), replay.Now()};
  // A field other than the card-number one shows a long value that fails Luhn's check as it
  // stands, so it shows the concealed digits after a replay: compared as it would be traced.
  for (const ReplyKey& key : kReplyKeys) {
    replayed.fields.push_back(MaskCardNumbers(panel.Text(key.field)));
  }
  return replayed;
}

Recording OfPieces(std::deque<ReplyPiece> pieces, RecordedEnd end = RecordedEnd::kClosed) {
  Recording recording;
  recording.pieces = std::move(pieces);
  recording.end = end;
  return recording;
}

std::string Joined(const Recording& recording) {
  std::string bytes;
  for (const ReplyPiece& piece : recording.pieces) bytes += piece.bytes;
  return bytes;
}

// Concealing takes the secret digits out of the file but leaves everything the exchange and the
// check see: the same fields (the card-number field is masked anyway), the same findings, the
// pieces as long as they were.
TEST(ConcealCardNumbersTest, HidesTheDigitsAndChangesNothingTheToolShows) {
  const struct {
    const char* name;
    std::deque<ReplyPiece> pieces;
    int concealed;
    const char* clear;  // digits that must not stay in the recording, or ""
    const char* stays;  // text that must stay as it is, or ""
  } cases[] = {
      {"PanFieldAnyRun",
       {{0ms, "\"PAN\": \"6037991234567891\"\r\n\"ReturnCode\": 100\r\n"}},
       1,
       "6037991234567891",
       ""},
      {"LuhnValidElsewhere",
       {{0ms, "\"MerchantMsg\": \"card 4111111111111111\"\r\n"}},
       1,
       "4111111111111111",
       ""},
      // The --raw trace masks any run of 13 digits or more, so no recording keeps one.
      {"NotLuhnElsewhere",
       {{0ms, "\"TraceNumber\": \"1234567890123\"\r\n"}},
       1,
       "1234567890123",
       "\"TraceNumber\": \"123456"},
      {"LongOrShort",
       {{0ms, "\"PAN\": \"60379912345678901234\"\r\n\"PAN\": \"603799123456\"\r\n"}},
       1,
       "60379912345678901234",
       "\"603799123456\""},
      {"DigitsBeforeTheNumber",
       {{0ms, "\"Message\": \"card 15 - 4539 1488 0343 6467\"\r\n"}},
       1,
       "1488",
       "card 15 - 4539 "},
      {"BulletsInPan",
       {{0ms, "\"PAN\": \"6274\u20221297\u20222619\u20227000\"\r\n"}},
       1,
       "2619",
       ""},

      {"CutAcrossPieces",
       {{0ms, "\"ReqID\": \"1\"\r\n\"PAN\": \"60379912"}, {40ms, "34567890\"\r\n}"}},
       1,
       "6037991234567890",
       ""},
      {"TwoInOneLine",
       {{0ms, "\"PAN\": \"6037991234567890 6219861234567\"\n\"ReturnCode\": 100\n"}},
       1,  // one run: each shows no more than the run's first 6 and last 4
       "1234567890",
       ""},
      // Numbers as services write them, with what people put between the digits.
      {"CommaInsidePan",
       {{0ms, "\"PAN\": \"6037,991234567893\",\r\n"}},
       1,
       "6037,991234567893",
       ""},
      {"QuoteInsidePan", {{0ms, "\"PAN\": \"6037\"991234567893\",\r\n"}}, 1, "991234567893", ""},
      {"PersianDigitsPan",
       {{0ms,
         "\"PAN\": \"\u06F6\u06F0\u06F3\u06F7\u06F9\u06F9\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6"
         "\u06F7\u06F8\u06F9\u06F3\",\r\n"}},
       1,
       "\u06F1\u06F2\u06F3\u06F4\u06F5",
       ""},
      {"ArabicIndicCutInsideADigit",
       {{0ms, "\"PAN\": \"\u0666\u0660\u0663\u0667\u0669\u0669\u0661\xD9"},
        {10ms, "\xA2\u0663\u0664\u0665\u0666\u0667\u0668\u0669\u0663\",\r\n"}},
       1,
       "\u0661\u0662\u0663\u0664\u0665",
       ""},
      {"SeparatorsInAccountNo",
       {{0ms, "\"AccountNo\": \"6037-9912 3456.7893\",\r\n"}},
       1,
       "6037-9912 3456.7893",
       ""},
      {"CommasInAccountNo",
       {{0ms, "\"AccountNo\": \"6037,9912,3456,7893\",\r\n"}},
       1,
       "6037,9912,3456,7893",
       ""},
      {"ZeroWidthAndNoBreakSpaces",
       {{0ms, "\"PAN\": \"6037\u200B9912\u00A03456\u20607893\"\r\n"}},
       1,
       "3456",
       ""},
      // The field loses the first digit, so it shows other digits than the line's first six.
      {"NoBlankAfterColon",
       {{0ms, "\"PAN\":\"6037991234567893\",\r\n"}},
       1,
       "6037991234567893",
       ""},
      {"ThirteenDigitsNoBlankAfterColon",
       {{0ms, "\"PAN\":\"6037991234567\",\r\n"}},
       1,
       "6037991234567",
       ""},
      {"NoColon", {{0ms, "PAN 6037991234567893\r\n"}}, 1, "6037991234567893", ""},
  };
  for (const auto& c : cases) {
    Recording recording = OfPieces(c.pieces);
    recording.request = "{\"Amount\":\"4111111111111111\"}";
    const Replayed before = Replay(recording);
    ConcealCardNumbers(recording);
    EXPECT_EQ(recording.concealed_card_numbers, c.concealed + 1) << c.name;  // and the request's
    EXPECT_EQ(recording.request.find("4111111111111111"), std::string::npos) << c.name;
    ASSERT_EQ(recording.pieces.size(), c.pieces.size()) << c.name;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(recording.pieces[i].bytes.size(), c.pieces[i].bytes.size()) << c.name;
      EXPECT_EQ(recording.pieces[i].pause, c.pieces[i].pause) << c.name;
    }
    if (*c.clear) {
      EXPECT_EQ(Joined(recording).find(c.clear), std::string::npos) << c.name;
    }
    if (*c.stays) {
      EXPECT_NE(Joined(recording).find(c.stays), std::string::npos) << c.name;
    }
    const Replayed after = Replay(recording);
    EXPECT_EQ(after.end, before.end) << c.name;
    EXPECT_EQ(after.fields, before.fields) << c.name;
    EXPECT_EQ(after.findings, before.findings) << c.name;
  }
}

TEST(ConcealCardNumbersTest, KeepsTheFirstSixAndLastFourDigitsAndTheLuhnCheck) {
  // 6037991234567893 passes Luhn's check; 6037991234567890 does not.
  EXPECT_EQ(ConcealCardNumbers("6037991234567893").text, "6037990000017893");
  EXPECT_EQ(ConcealCardNumbers("6037991234567890").text, "6037990000007890");
  EXPECT_EQ(ConcealCardNumbers("x 4111111111111111 y").text, "x 4111110000091111 y");
  EXPECT_TRUE(HoldsCardNumber("4111110000091111", false));
  EXPECT_FALSE(HoldsCardNumber("6037990000017890", false));
}

// A recording keeps which side of the read timeout the live reads saw each piece and the end
// on, though the clock, rounded to milliseconds, may put it a little on the other side: the check
// of the recording then says what the live check said.
TEST(WireRecorderTest, KeepsWhetherTheEndCameWithinTheWait) {
  const struct {
    const char* name;
    std::chrono::milliseconds close_after;  // on the clock, after the last line
    bool reads_ran_out;                     // as the live reads saw it
  } cases[] = {
      {"ClosedWithinTheWaitAsTheClockHasIt", 4990ms, false},
      {"ClosedWithinTheWaitThoughTheClockSaysLater", 5004ms, false},
      {"ClosedAfterAWaitThoughTheClockSaysWithin", 4999ms, true},
      {"ClosedAfterAWaitRightAtItsEnd", 5000ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WireObserver::Time start{};
    WireRecorder recorder;
    recorder.Sent("{}", start);
    recorder.Received("\"ReturnCode\": 100\n", start + 3ms);
    recorder.Read({ReadStatus::kLine, "\"ReturnCode\": 100"}, 5000ms);
    if (c.reads_ran_out) recorder.Read({ReadStatus::kTimedOut, {}}, 5000ms);
    recorder.Ended(ReplyEnd::kClosed, start + 3ms + c.close_after);
    recorder.Read(EndedRead(ReplyEnd::kClosed, {}), 5000ms);
    const Replayed replayed = Replay(recorder.Finish("the service closed", start));
    const bool found =
        std::any_of(replayed.findings.begin(), replayed.findings.end(), [](const Finding& finding) {
          return finding.text.find("no close within the read timeout") != std::string::npos;
        });
    EXPECT_EQ(found, c.reads_ran_out);
  }
}

// A last line without its end may go on past what was read, however the connection ended (left
// open, closed or reset in mid-number): its last digits may be a number's middle, and only its
// first 6 stay.
TEST(ConcealCardNumbersTest, ConcealsTheRunALineIsCutIn) {
  const std::string bytes = "\"ReqID\": \"1\"\r\n\"PAN\": \"603799123456";
  for (const RecordedEnd end : {RecordedEnd::kOpen, RecordedEnd::kClosed, RecordedEnd::kReset}) {
    Recording cut = OfPieces({{0ms, bytes.substr(0, 20)}, {0ms, bytes.substr(20)}}, end);
    ConcealCardNumbers(cut);
    EXPECT_EQ(Joined(cut), "\"ReqID\": \"1\"\r\n\"PAN\": \"603799000000");
  }
  Recording whole = OfPieces({{0ms, bytes + "\r\n"}});
  ConcealCardNumbers(whole);
  EXPECT_EQ(Joined(whole), bytes + "\r\n");  // a line whole: 12 digits, no card number
  // The cut may fall inside a character, a digit's or a separator's first byte being the last.
  for (const std::string after : {"\u06F7", "\u2022"}) {
    Recording cut = OfPieces({{0ms, bytes + after.substr(0, 1)}}, RecordedEnd::kOpen);
    ConcealCardNumbers(cut);
    EXPECT_EQ(Joined(cut), "\"ReqID\": \"1\"\r\n\"PAN\": \"603799000000" + after.substr(0, 1));
  }
}

// Every kind of byte and every end reads back as written, from a file whose lines are one event
// each and hold no byte a terminal would obey.
TEST(RecordingTextTest, ReadsBackToTheSameRecording) {
  const std::string persian = "\"\u0639\u0645\u0644\u064A\u0627\u062A\"";
  const std::string split_character = "\u0639";
  for (const RecordedEnd end :
       {RecordedEnd::kClosed, RecordedEnd::kReset, RecordedEnd::kBroken, RecordedEnd::kOpen}) {
    Recording recording = OfPieces(
        {
            {0ms, "{\r\n\t\"ReqID\": " + persian + ",\r\n"},
            {3ms, "\x01\x1b[2J\x7f\u0085\u202E\"\\"},
            {5001ms, "\xFF\xFE\r\n"},
            {0ms, std::string("a\0b", 3) + split_character.substr(0, 1)},
            {86400000ms, split_character.substr(1) + "\n"},
        },
        end);
    recording.request = "{\"Amount\":\"1000\"}";
    recording.end_pause = 7ms;
    recording.exchange_end = "the reply did not end in time";
    recording.concealed_card_numbers = 2;
    const std::string text = RecordingText(recording);
    EXPECT_TRUE(LooksLikeRecording(text));
    const Expected<Recording> read = ReadRecording(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, recording);

    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 5 + 1);
    for (const char c : text) {
      EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    }
    EXPECT_NE(text.find("\"text\":\"{\\r\\n\\t\\\"ReqID\\\": \\\"\u0639"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"hex\":\"fffe0d0a\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\u202E"), std::string::npos) << text;
  }
}

TEST(RecordingTextTest, ReadsAFileThatWentThroughAnEditor) {
  const std::string text =
      "\xEF\xBB\xBF{\"recording\":\"cardreader-sale reply\",\"version\":1}\r\n"
      "\r\n"
      "{\"request\":\"\",\"comment\":\"members it does not know are passed over\"}\r\n"
      "{\"after_ms\":0,\"text\":\"\\\"ReturnCode\\\": 100\\n\"}\r\n"
      "{\"after_ms\":0,\"end\":\"closed\"}\r\n";
  EXPECT_TRUE(LooksLikeRecording(text));
  const Expected<Recording> read = ReadRecording(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(Joined(*read), "\"ReturnCode\": 100\n");
}

TEST(RecordingTextTest, AReplyIsNotTakenForARecording) {
  for (const char* reply : {"{\r\n\"ReqID\": \"1\"", "{\n\"recording\": 1", "\"recording\":", ""}) {
    EXPECT_FALSE(LooksLikeRecording(reply)) << reply;
  }
}

// A file is a recording when a line that ends in its first 64 KiB of text is one of a
// recording's: blank lines before the text, LF or CR LF, and where the reads fall change nothing.
TEST(RecordingTextTest, IsToldByTheLinesThatEndInItsFirst64KiBOfText) {
  const std::string header = "{\"recording\":\"cardreader-sale reply\",\"version\":1}";
  const std::string rest = "\n{\"request\":\"x\"}\n{\"after_ms\":0,\"end\":\"closed\"}\n";
  // A plain line of `size` bytes with its LF, and a header line of `size` bytes without one.
  const auto plain_line = [](std::size_t size) { return std::string(size - 1, 'x') + "\n"; };
  const auto header_of = [&header](std::size_t size) {
    const std::string start = header.substr(0, header.size() - 1) + ",\"pad\":\"";
    return start + std::string(size - start.size() - 2, 'y') + "\"}";
  };
  const auto repeated = [](std::string_view text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
  };
  constexpr std::size_t kWindow = kLookAheadBytes;
  const std::string kPlain = "plain reply bytes";
  const std::string kFound = "a damaged recording";  // found, with a plain line on top
  const std::string too_many_blanks = "more than 200000 blank lines";
  const struct {
    const char* name;
    std::string text;
    std::string read_as;  // kPlain, or the start of the problem
  } cases[] = {
      {"the header's LF is the last byte looked at",
       plain_line(kWindow - header.size() - 1) + header + rest, kFound},
      {"the header's LF is one byte past", plain_line(kWindow - header.size()) + header + rest,
       kPlain},
      {"one byte past, after blank lines",
       std::string(70000, '\n') + plain_line(kWindow - header.size()) + header + rest, kPlain},
      {"the last byte looked at, after CR LF blank lines",
       repeated("\r\n", 1000) + plain_line(kWindow - header.size() - 1) + header + rest, kFound},
      {"a header without a line end that ends the file at the last byte looked at",
       plain_line(kWindow - header.size()) + header, kFound},
      {"a header of 64 KiB, its LF past", header_of(kWindow) + rest, kPlain},
      {"lines ended by CR alone but the last",
       header + "\r{\"request\":\"x\"}\r{\"after_ms\":0,\"end\":\"closed\"}\r\n",
       "its lines end in CR alone"},
      {"blank lines holding a CR alone, and one before the header on its line",
       "\r \n\r\r" + header + "\n\r\r\n" + rest.substr(1), "a recording"},
      {"plain text after blank lines, its first line longer than the look-ahead",
       "\n \r\n" + std::string(kWindow, 'q') + "\n",
       kPlain + ", line 3: not a recording: this line is \"qqq"},
      {"too many blank lines before the header, LF", std::string(250000, '\n') + header + rest,
       too_many_blanks},
      {"too many blank lines before the header, CR LF", repeated("\r\n", 250000) + header + rest,
       too_many_blanks},
  };
  for (const auto& c : cases) {
    ReplyFile file(ReadFromMemory(c.text));
    std::string read_as;
    if (!file.Open()) {
      read_as = file.Problem()->why;
    } else if (file.IsRecording()) {
      read_as = "a recording";
    } else {
      read_as = kPlain + ", line " + std::to_string(file.NotARecording()->line) + ": " +
                file.NotARecording()->why;
    }
    EXPECT_TRUE(read_as.starts_with(c.read_as)) << c.name << ": " << read_as.substr(0, 100);
  }
}

// What a file's start decides, and how much more it asks for while it decides nothing.
TEST(FileStartTest, ToldFromTheFirstBytesOrMoreAskedFor) {
  using Kind = FileStart::Kind;
  const std::string header = "{\"recording\":\"cardreader-sale reply\",\"version\":1}\n";
  constexpr std::size_t kWindow = kLookAheadBytes;
  const struct {
    const char* name;
    std::string start;
    bool whole;
    Kind kind;
    std::size_t need_or_lines_from;  // what an undecided start needs; where a recording starts
    std::size_t problem_line;
    std::string problem;  // the start of the reason
  } cases[] = {
      {"less than the look-ahead, more to come", header, false, Kind::kUndecided, kWindow, 0, ""},
      {"a recording that is all there is", header, true, Kind::kRecording, 0, 0, ""},
      {"a recording after a byte-order mark", "\xEF\xBB\xBF" + header, true, Kind::kRecording, 3, 0,
       ""},
      {"a recording after blank lines", "\r\n \n\t\n" + header, true, Kind::kRecording, 0, 0, ""},
      {"a recording after lines of Unicode spaces", "\u00A0\n\u3000\r\n" + header, true,
       Kind::kRecording, 0, 0, ""},
      {"reply bytes, named at their first text line", "\n\n\"ReqID\": 1\n}", true,
       Kind::kReplyBytes, 0, 3, "not a recording: this line is \"\"ReqID\": 1\""},
      {"nothing", "", true, Kind::kRefused, 0, 1, "the file is empty"},
      {"nothing but blanks", "\xEF\xBB\xBF \r\n\t\n", true, Kind::kRefused, 0, 1,
       "the file is empty"},
      {"blanks, more to come: twice as many asked for", std::string(kWindow, '\n'), false,
       Kind::kUndecided, 2 * kWindow, 0, ""},
      {"blanks near their bound: up to one byte past it asked for",
       std::string(kMostLeadingBlankBytes - 10, ' '), false, Kind::kUndecided,
       kMostLeadingBlankBytes + 1, 0, ""},
      {"text, its look-ahead not yet whole", std::string(10, '\n') + std::string(kWindow, 'x'),
       false, Kind::kUndecided, 10 + kWindow + 1, 0, ""},
      {"too many blank bytes", std::string(kMostLeadingBlankBytes + 1, ' ') + header, true,
       Kind::kRefused, 0, 1, "more than 200000 blank lines or 4 MiB of blanks"},
      {"UTF-16, little end first", "\xFF\xFE{", true, Kind::kRefused, 0, 1, "the file is UTF-16"},
      {"UTF-16, big end first", "\xFE\xFF{", true, Kind::kRefused, 0, 1, "the file is UTF-16"},
      {"a recording in lines ended by CR alone",
       header.substr(0, header.size() - 1) + "\r{\"request\":\"x\"}\r", true, Kind::kRefused, 0, 1,
       "its lines end in CR alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileStart start = ClassifyFileStart(c.start, c.whole);
    EXPECT_EQ(start.kind, c.kind);
    if (c.kind == Kind::kUndecided) {
      EXPECT_EQ(start.need, c.need_or_lines_from);
    } else if (c.kind == Kind::kRecording) {
      EXPECT_EQ(start.lines_from, c.need_or_lines_from);
    }
    if (c.kind == Kind::kRefused || c.kind == Kind::kReplyBytes) {
      EXPECT_EQ(start.problem.line, c.problem_line);
      EXPECT_TRUE(start.problem.why.starts_with(c.problem)) << start.problem.why;
    }
  }
}

// A recording holds no more than a connection receives: what every exchange reads (its line
// limit, or a line too long) and one longest line more. A file that goes further is refused at
// the line where it does, so that an endless stream shaped as a recording ends there.
TEST(RecordingTextTest, AReplyLongerThanAnyConnectionReceivesIsRefused) {
  const std::string head =
      "{\"recording\":\"cardreader-sale reply\",\"version\":1}\n{\"request\":\"\"}\n";
  const std::string piece_of_lines = "{\"after_ms\":0,\"text\":\"" + [] {
    std::string lines;
    for (std::size_t i = 0; i < kMostLinesRead; ++i) lines += "\\n";
    return lines;
  }() + "\"}\n";
  const auto piece_of = [](std::size_t bytes) {
    return "{\"after_ms\":0,\"text\":\"" + std::string(bytes, 'a') + "\"}\n";
  };
  const std::string end = "{\"after_ms\":0,\"end\":\"open\"}\n";
  EXPECT_TRUE(ReadRecording(head + piece_of_lines + piece_of(kLongestLineWithLf) + end));
  const Expected<Recording> longer =
      ReadRecording(head + piece_of_lines + piece_of(kLongestLineWithLf + 1) + end);
  ASSERT_FALSE(longer);
  EXPECT_TRUE(longer.error().starts_with("the recording line 4: ")) << longer.error();
  // A line too long stops every exchange too.
  EXPECT_TRUE(ReadRecording(head + piece_of(kLongestLineWithLf + kLongestLineWithLf) + end));
  EXPECT_FALSE(ReadRecording(head + piece_of(kLongestLineWithLf + kLongestLineWithLf + 1) + end));
}

// How a replayed reply ends, as the exchange and the check see it: on the replay's clock, so a
// reply held open for the whole 300 s is checked at once, the clock having run those 300 s.
TEST(ReplayEndTest, EachEndReadsAsTheLiveOneDid) {
  const std::string reply = "\"ReasonCode\": 0\n\"ReturnCode\": 100\n";
  const struct {
    RecordedEnd end;
    std::chrono::milliseconds end_pause;
    ExchangeEnd exchange_end;
    std::size_t more_findings;  // than after a close right after the reply
    std::chrono::milliseconds ended;
  } cases[] = {
      {RecordedEnd::kClosed, 0ms, ExchangeEnd::kServiceClosed, 0, 0ms},
      {RecordedEnd::kClosed, 6000ms, ExchangeEnd::kServiceClosed, 1,
       6000ms},  // no close within 5 s
      {RecordedEnd::kReset, 0ms, ExchangeEnd::kServiceClosed, 1, 0ms},
      {RecordedEnd::kBroken, 0ms, ExchangeEnd::kConnectionBroken, 1, 0ms},
      {RecordedEnd::kOpen, 0ms, ExchangeEnd::kDeadline, 2, 300s},  // and no close within 5 s
  };
  const std::size_t closed_findings = Replay(OfPieces({{0ms, reply}})).findings.size();
  for (const auto& c : cases) {
    Recording recording = OfPieces({{0ms, reply}}, c.end);
    recording.end_pause = c.end_pause;
    const Replayed replayed = Replay(recording);
    EXPECT_EQ(replayed.end, c.exchange_end) << static_cast<int>(c.end);
    EXPECT_EQ(replayed.ended - LineConnection::Time{}, c.ended) << static_cast<int>(c.end);
    EXPECT_EQ(replayed.fields[10], "100");  // ReturnCode
    EXPECT_EQ(replayed.findings.size(), closed_findings + c.more_findings)
        << static_cast<int>(c.end);
  }
}

}  // namespace
}  // namespace cardreader
