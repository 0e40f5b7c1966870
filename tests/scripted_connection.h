#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/line_connection.h"

namespace cardreader {

// A connection that plays reads from a list and counts what it is asked.
class ScriptedConnection final : public LineConnection {
 public:
  explicit ScriptedConnection(std::deque<ReadResult> reads,
                              ReadResult after = {ReadStatus::kClosed, {}})
      : reads_(std::move(reads)), after_(std::move(after)) {}

  bool Connect(std::string_view host, std::uint16_t port) override {
    host_ = host;
    port_ = port;
    return port != 0;
  }
  bool WriteLine(std::string_view text) override {
    written_ = text;
    return true;
  }
  ReadResult ReceiveLine() override {
    timeouts_.push_back(ReadTimeout());
    ++reads_made_;
    if (throw_on_read_) throw std::runtime_error("connection failed");
    if (reads_.empty()) return after_;
    ReadResult next = reads_.front();
    reads_.pop_front();
    return next;
  }
  Time Now() const override { return clock_ ? clock_() : LineConnection::Now(); }

  std::deque<ReadResult> reads_;
  ReadResult after_;
  std::string host_;
  std::uint16_t port_ = 0;
  std::string written_;
  std::vector<std::chrono::milliseconds> timeouts_;  // the read timeout of each read
  int reads_made_ = 0;
  bool throw_on_read_ = false;
  std::function<Time()> clock_;  // the connection's clock, where a test sets it
};

inline ReadResult Line(std::string text) { return {ReadStatus::kLine, std::move(text)}; }

}  // namespace cardreader
