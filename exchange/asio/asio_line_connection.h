#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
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
///
/// Windows discards reply bytes that had arrived but were not yet read when the peer resets
/// the connection, so a read is kept posted from before the request goes out and between calls,
/// and bytes are taken as they arrive. After a reset the socket is read once more without
/// waiting: Wine, at least, may report the reset before bytes it still holds.
class AsioLineConnection final : public LineConnection {
 public:
  AsioLineConnection();
  /// Runs on `io`, which must outlive the connection and serve no other at the same time: a
  /// program that makes many connections one after another keeps one for all of them, since
  /// making one costs more than a sale on loopback.
  explicit AsioLineConnection(asio::io_context& io);
  ~AsioLineConnection() override;

  bool Connect(std::string_view host, std::uint16_t port) override;
  bool WriteLine(std::string_view text) override;

  /// Why Connect failed, in the system's words; empty when it did not or never ran.
  const std::string& ConnectError() const { return connect_error_; }

 private:
  /// Posts a read for what one line can still need, unless one is posted, the connection ended
  /// or the framer holds that much already.
  void StartReceive();
  /// Waits up to `timeout` for the posted read, hands its bytes to the framer and posts the
  /// next; notes in `end_` when the connection ended instead. A read still waiting when the time
  /// is up stays posted.
  void Receive(std::chrono::milliseconds timeout);
  /// After a reported reset: takes what the socket still hands over without waiting, or ends.
  void ReceiveAfterReset();
  void Take(std::size_t bytes);
  void End(ReplyEnd end);
  ReadResult ReceiveLine() override;

  std::unique_ptr<asio::io_context> own_io_;  // none when the caller lends one
  asio::io_context& io_;
  asio::ip::tcp::socket socket_;
  LineFramer framer_;
  std::vector<char> buffer_;  // the posted read's
  bool receiving_ = false;    // a read is posted and its handler has not run
  asio::error_code receive_error_;
  std::size_t received_ = 0;
  bool reset_reported_ = false;
  std::string connect_error_;
  bool connected_ = false;
  std::optional<ReplyEnd> end_;  // how the connection ended, once it has
};

}  // namespace cardreader
