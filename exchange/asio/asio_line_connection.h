#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <vector>

#include "exchange/line_connection.h"
#include "exchange/line_framer.h"

namespace cardreader {

/// The line connection on standalone Asio, for a program without an event loop: every call
/// blocks its thread until it is done or its bound runs out.
///
/// Each read asks the system for at most what one line can still need, so a peer that floods
/// the connection leaves its bytes in the system's buffer, not in ours.
class AsioLineConnection final : public LineConnection {
 public:
  AsioLineConnection();
  ~AsioLineConnection() override;

  bool Connect(std::string_view host, std::uint16_t port) override;
  bool WriteLine(std::string_view text) override;
  void SetReadTimeout(std::chrono::milliseconds timeout) override;
  ReadResult ReadLine() override;

  /// Why Connect failed, in the system's words; empty when it did not or never ran.
  const std::string& ConnectError() const { return connect_error_; }

 private:
  enum class Received { kData, kTimedOut, kClosed, kReset, kBroken };
  /// Waits up to `timeout` for bytes and hands them to the framer.
  Received Receive(std::chrono::milliseconds timeout);

  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  LineFramer framer_;
  std::vector<char> buffer_;
  std::chrono::milliseconds read_timeout_{5000};
  std::string connect_error_;
  bool connected_ = false;
  bool ended_ = false;  // the peer closed or the connection broke
  bool broken_ = false;
  bool reset_ = false;
};

}  // namespace cardreader
