// Reply bytes played back as a service sent them: framed, paused and ended as a live reply.
#include <gtest/gtest.h>

#include "exchange/memory_panel.h"
#include "inspection/replay_connection.h"
#include "inspection/reply_check.h"
#include "results/result_messages.h"

namespace cardreader {
namespace {

using namespace std::chrono_literals;

TEST(ReplayConnectionTest, PlaysPiecesPausesAndTheEndAsTheServiceSentThem) {
  for (const RecordedEnd end : {RecordedEnd::kClosed, RecordedEnd::kReset}) {
    MemoryPanel panel;
    // A line cut across two pieces, the second after a pause of two and a half read timeouts.
    ReplayConnection replay({{0ms, "\"ReqID\": 1\r\n\"ReturnCo"}, {250ms, "de\": 100\n}"}}, end);
    ReceivedReply reply;
    replay.AddWireObserver(reply);
    LineConnection& connection = replay;
    ExchangeLimits limits;
    limits.read_timeout = 100ms;
    EXPECT_EQ(RunSaleExchange(panel, connection, limits), ExchangeEnd::kServiceClosed);
    EXPECT_EQ(panel.Text(Field::txtIDReq), "1");
    EXPECT_EQ(panel.Text(Field::txtReturnCode), "100");
    EXPECT_EQ(panel.StatusColour(), Colour::kGreen);
    EXPECT_EQ(reply.lines, (std::vector<std::string>{"\"ReqID\": 1", "\"ReturnCode\": 100"}));
    EXPECT_EQ(reply.dropped_piece, "}");
    EXPECT_EQ(reply.reset, end == RecordedEnd::kReset);
    EXPECT_EQ(reply.unread_bytes_may_be_lost,
              end == RecordedEnd::kReset && kResetMayDiscardUnreadBytes);
  }
}

TEST(ReplayConnectionTest, APauseLongerThanTheReadTimeoutRunsOutReads) {
  ReplayConnection replay({{0ms, "a\n"}, {250ms, "b\n"}}, RecordedEnd::kClosed);
  replay.SetReadTimeout(100ms);
  EXPECT_EQ(replay.ReadLine().bytes, "a");
  EXPECT_EQ(replay.ReadLine().status, ReadStatus::kTimedOut);
  EXPECT_EQ(replay.ReadLine().status, ReadStatus::kTimedOut);
  EXPECT_EQ(replay.ReadLine().bytes, "b");
  EXPECT_EQ(replay.ReadLine().status, ReadStatus::kClosed);
}

// The exchange's bounds run on the replay's clock, as a live exchange's run on the system's: a
// line that would come after the deadline ends the exchange at the deadline, at once.
TEST(ReplayConnectionTest, TheExchangeIsBoundedOnTheReplaysClock) {
  MemoryPanel panel;
  ReplayConnection replay({{0ms, "\"ReqID\": 1\n"}, {10min, "\"ReturnCode\": 100\n"}},
                          RecordedEnd::kClosed);
  const LineConnection::Time start = replay.Now();
  EXPECT_EQ(RunSaleExchange(panel, replay), ExchangeEnd::kDeadline);
  EXPECT_EQ(replay.Now() - start, ExchangeLimits{}.deadline);
  EXPECT_EQ(panel.Text(Field::txtIDReq), "1");
  EXPECT_EQ(panel.Text(Field::txtReturnCode), "");
}

}  // namespace
}  // namespace cardreader
