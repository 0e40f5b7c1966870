#include "asio_line_connection.h"

#include <asio/write.hpp>

namespace cardreader {

AsioLineConnection::AsioLineConnection()
    : own_io_(std::make_unique<asio::io_context>()),
      io_(*own_io_),
      socket_(io_),
      buffer_(kLongestLineWithLf) {}

AsioLineConnection::AsioLineConnection(asio::io_context& io)
    : io_(io), socket_(io_), buffer_(kLongestLineWithLf) {}

AsioLineConnection::~AsioLineConnection() {
  asio::error_code ignored;
  socket_.close(ignored);
  // The posted read ends aborted; let it end before its buffer goes.
  if (receiving_) {
    io_.restart();
    io_.run();
  }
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
  StartReceive();  // before the request, so that the reply finds a read waiting
  return true;
}

bool AsioLineConnection::WriteLine(std::string_view text) {
  if (!connected_ || end_) return false;
  std::string line(text);
  line += "\r\n";
  asio::error_code error;
  asio::write(socket_, asio::buffer(line), error);
  if (error) return false;
  TellSent(text);
  return true;
}

void AsioLineConnection::StartReceive() {
  // Only what one line can still need is taken from the system at a time.
  const std::size_t held = framer_.Pending();
  if (receiving_ || end_ || reset_reported_ || held >= kLongestLineWithLf) return;
  receiving_ = true;
  socket_.async_read_some(asio::buffer(buffer_.data(), kLongestLineWithLf - held),
                          [this](const asio::error_code& error, std::size_t bytes) {
                            receiving_ = false;
                            receive_error_ = error;
                            received_ = bytes;
                          });
}

void AsioLineConnection::Take(std::size_t bytes) {
  const std::string_view piece(buffer_.data(), bytes);
  framer_.Append(piece);
  TellReceived(piece);
}

void AsioLineConnection::End(ReplyEnd end) {
  end_ = end;
  TellEnded(end);
}

void AsioLineConnection::Receive(std::chrono::milliseconds timeout) {
  if (reset_reported_) return ReceiveAfterReset();
  StartReceive();
  if (!receiving_) return;  // the framer holds a line's worth already
  io_.restart();
  io_.run_for(timeout);
  if (receiving_) return;  // the wait ran out
  if (received_ > 0) {
    Take(received_);
    StartReceive();
    return;
  }
  if (receive_error_ == asio::error::connection_reset) {
    reset_reported_ = true;
    return ReceiveAfterReset();
  }
  End(receive_error_ == asio::error::eof ? ReplyEnd::kClosed : ReplyEnd::kBroken);
}

void AsioLineConnection::ReceiveAfterReset() {
  asio::error_code error;
  socket_.non_blocking(true, error);
  const std::size_t received =
      error ? 0
            : socket_.read_some(
                  asio::buffer(buffer_.data(), kLongestLineWithLf - framer_.Pending()), error);
  if (received > 0) return Take(received);
  // A reset ends the reply as a close does: the whole lines before it count.
  End(ReplyEnd::kReset);
}

ReadResult AsioLineConnection::ReceiveLine() {
  if (!connected_) return {ReadStatus::kBroken, {}};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + ReadTimeout();
  for (;;) {
    if (std::optional<ReadResult> line = framer_.TakeLine()) return std::move(*line);
    if (end_) return EndedRead(*end_, framer_.TakeRest());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return {ReadStatus::kTimedOut, {}};
    Receive(left);
  }
}

}  // namespace cardreader
