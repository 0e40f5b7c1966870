#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <optional>
#include <vector>

#include "exchange/line_connection.h"
#include "exchange/line_framer.h"
#include "exchange/wire_observer.h"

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

  /// Tells `observer` (when not null) what crosses the wire from now on: the request, every
  /// piece of bytes as it arrives, how the connection ends.
  void SetWireObserver(WireObserver* observer) { observer_ = observer; }

  /// Why Connect failed, in the system's words; empty when it did not or never ran.
  const std::string& ConnectError() const { return connect_error_; }

 private:
  /// Waits up to `timeout` for bytes and hands them to the framer; notes in `end_` when the
  /// connection ended instead.
  void Receive(std::chrono::milliseconds timeout);

  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  LineFramer framer_;
  std::vector<char> buffer_;
  std::chrono::milliseconds read_timeout_{5000};
  std::string connect_error_;
  WireObserver* observer_ = nullptr;
  bool connected_ = false;
  std::optional<ReplyEnd> end_;  // how the connection ended, once it has
};

}  // namespace cardreader
