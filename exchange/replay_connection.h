#pragma once

// Playing back what a service sent, so that a reply can be checked without the service.

#include <chrono>
#include <deque>
#include <string>

#include "line_connection.h"
#include "line_framer.h"

namespace cardreader {

/// One piece of reply bytes as it arrived, after a pause.
struct ReplyPiece {
  std::chrono::milliseconds pause{0};
  std::string bytes;
};

/// How the service ended the connection after its last piece.
enum class ReplyEnd { kClosed, kReset };

/// A line connection that reads back pieces of reply bytes: the same framing and line limit as
/// a live connection, a read that runs out while a pause is longer than its timeout, and the
/// end as recorded. It accepts any address and takes the request without sending it anywhere.
class ReplayConnection final : public LineConnection {
 public:
  ReplayConnection(std::deque<ReplyPiece> pieces, ReplyEnd end)
      : pieces_(std::move(pieces)), end_(end) {}

  bool Connect(std::string_view, std::uint16_t) override { return true; }
  bool WriteLine(std::string_view) override { return true; }
  void SetReadTimeout(std::chrono::milliseconds timeout) override { read_timeout_ = timeout; }
  ReadResult ReadLine() override;

 private:
  std::deque<ReplyPiece> pieces_;
  ReplyEnd end_;
  LineFramer framer_;
  std::chrono::milliseconds read_timeout_{0};
};

}  // namespace cardreader
