#include "asio_line_connection.h"

#include <asio/write.hpp>

namespace cardreader {

AsioLineConnection::AsioLineConnection() : socket_(io_), buffer_(kLongestLineWithLf) {}

AsioLineConnection::~AsioLineConnection() {
  asio::error_code ignored;
  socket_.close(ignored);
}

bool AsioLineConnection::Connect(std::string_view host, std::uint16_t port) {
  asio::error_code error;
  // Numeric addresses only: no name is ever looked up.
  const asio::ip::address_v4 address = asio::ip::make_address_v4(std::string(host), error);
  if (error || port == 0 || connected_) return false;
  // No timeout of our own: the system's connect timeout applies.
  socket_.connect({address, port}, error);
  if (error) {
    connect_error_ = error.message();
    return false;
  }
  // The request is one small write; send it at once instead of waiting for more.
  socket_.set_option(asio::ip::tcp::no_delay(true), error);
  connected_ = true;
  return true;
}

bool AsioLineConnection::WriteLine(std::string_view text) {
  if (!connected_ || end_) return false;
  std::string line(text);
  line += "\r\n";
  asio::error_code error;
  asio::write(socket_, asio::buffer(line), error);
  if (!error && observer_ != nullptr) observer_->Sent(text);
  return !error;
}

void AsioLineConnection::SetReadTimeout(std::chrono::milliseconds timeout) {
  read_timeout_ = timeout;
}

void AsioLineConnection::Receive(std::chrono::milliseconds timeout) {
  // Only what one line can still need is taken from the system at a time.
  const std::size_t held = framer_.Pending();
  const std::size_t wanted = held < kLongestLineWithLf ? kLongestLineWithLf - held : 1;

  asio::error_code result = asio::error::would_block;
  std::size_t received = 0;
  socket_.async_read_some(asio::buffer(buffer_.data(), wanted),
                          [&](const asio::error_code& error, std::size_t bytes) {
                            result = error;
                            received = bytes;
                          });
  io_.restart();
  io_.run_for(timeout);
  if (!io_.stopped()) {
    // The wait ran out: cancel the read and let its handler run, which may still bring data.
    socket_.cancel();
    io_.run();
  }
  if (received > 0) {
    const std::string_view bytes(buffer_.data(), received);
    framer_.Append(bytes);
    if (observer_ != nullptr) observer_->Received(bytes);
    return;
  }
  if (result == asio::error::operation_aborted) return;  // the wait ran out
  // A reset ends the reply as a close does: the whole lines before it count.
  end_ = result == asio::error::eof                ? ReplyEnd::kClosed
         : result == asio::error::connection_reset ? ReplyEnd::kReset
                                                   : ReplyEnd::kBroken;
  if (observer_ != nullptr) observer_->Ended(*end_);
}

ReadResult AsioLineConnection::ReadLine() {
  if (!connected_) return {ReadStatus::kBroken, {}};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + read_timeout_;
  for (;;) {
    if (std::optional<ReadResult> line = framer_.TakeLine()) return std::move(*line);
    if (end_) {
      return EndedRead(*end_, framer_.TakeRest());
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return {ReadStatus::kTimedOut, {}};
    Receive(left);
  }
}

}  // namespace cardreader
