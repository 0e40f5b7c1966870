/*
 * Checks how a byte stream is cut into lines: each ends at an LF, one CR right before it is
 * dropped, and the result must not depend on how the bytes arrive. Frame plays the connection,
 * appending a piece and then taking lines until none is ready; Lines turns the results into plain
 * strings to compare with the expected ones.
 */
#include "exchange/line_framer.h"

#include <gtest/gtest.h>

#include <vector>

namespace cardreader {
namespace {

// Feeds `stream` in pieces of `piece` bytes and collects everything the framer gives.
std::vector<ReadResult> Frame(const std::string& stream, std::size_t piece) {
  LineFramer framer;
  std::vector<ReadResult> out;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    framer.Append(std::string_view(stream).substr(at, piece));
    while (auto line = framer.TakeLine()) {
      out.push_back(*line);
      // An over-long line ends the run, so "<too long>" can only be the last entry of an expected
      // list.
      if (line->status == ReadStatus::kTooLong) return out;
    }
  }
  return out;
}

std::vector<std::string> Lines(const std::vector<ReadResult>& results) {
  std::vector<std::string> lines;
  for (const ReadResult& r : results)
    lines.push_back(r.status == ReadStatus::kLine ? r.bytes : "<too long>");
  return lines;
}

TEST(LineFramerTest, SameLinesWhereverTheStreamIsCut) {
  // Pieces of one byte part each CR from its LF. Only the CR next to the LF goes, so "\rx\r\r\n"
  // gives "\rx\r"; the unended tail is not given.
  const std::string stream = "{\r\n\"ReqID\": 1\r\n\n\rx\r\r\nlast without lf";
  const std::vector<std::string> expected{"{", "\"ReqID\": 1", "", "\rx\r"};
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    EXPECT_EQ(Lines(Frame(stream, piece)), expected) << "pieces of " << piece;
  }
}

TEST(LineFramerTest, AFileEndsWithOrWithoutItsLastLineEnd) {
  // "a\n\r" leaves a lone CR, which counts as an empty last line, while "a\n" leaves nothing and
  // gives no line.
  const struct {
    const char* file;
    std::optional<std::string> last;
  } cases[] = {
      {"a\nlast", "last"},     {"a\nlast\r", "last"}, {"a\n", std::nullopt},
      {"a\r\n", std::nullopt}, {"a\n\r", ""},         {"", std::nullopt},
  };
  for (const auto& c : cases) {
    LineFramer framer;
    framer.Append(c.file);
    while (framer.TakeLine()) {
    }
    EXPECT_EQ(framer.TakeLastLine(), c.last) << c.file;
    EXPECT_EQ(framer.Pending(), 0u) << c.file;
  }
}

TEST(LineFramerTest, LongLinesAtTheLimit) {
  const struct {
    const char* name;
    std::string stream;
    std::vector<std::string> expected;
  } cases[] = {
      {"16383 + CR", std::string(16383, 'a') + "\r\nz\n", {std::string(16383, 'a'), "z"}},
      {"16384", std::string(16384, 'a') + "\nz\n", {std::string(16384, 'a'), "z"}},
      {"16384 with CR", std::string(16383, 'a') + "\r\n", {std::string(16383, 'a')}},
      {"16385", std::string(16385, 'a') + "\n", {"<too long>"}},
      {"16384 + CR", std::string(16384, 'a') + "\r\n", {"<too long>"}},
      {"no LF at all", std::string(100000, 'a'), {"<too long>"}},
      {"after a good line", "ok\n" + std::string(16385, 'a'), {"ok", "<too long>"}},
  };
  for (const auto& c : cases) {
    // With pieces of 16384, the case "16384" fills the limit before its LF arrives, which must not
    // yet count as too long.
    for (std::size_t piece : {std::size_t{1000}, std::size_t{16384}, std::size_t{70000}}) {
      EXPECT_TRUE(Lines(Frame(c.stream, piece)) == c.expected) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(LineFramerTest, HoldsLittleMoreThanOneLine) {
  LineFramer framer;
  for (int i = 0; i < 100000; ++i) {
    framer.Append("\"Other\": 1\n");
    ASSERT_TRUE(framer.TakeLine());
  }
  EXPECT_EQ(framer.Pending(), 0u);
  framer.Append(std::string(kMaxLineBytes + 1, 'x'));
  EXPECT_EQ(framer.TakeLine()->status, ReadStatus::kTooLong);
}

}  // namespace
}  // namespace cardreader
