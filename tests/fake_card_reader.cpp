#include "fake_card_reader.h"

#include <asio.hpp>

#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace cardreader::testing_support {

using asio::ip::tcp;

namespace {

// Bounds one wait for a connection or for bytes, and so how long a loop goes before it looks at
// its flags and deadline again.
constexpr std::chrono::milliseconds kPollInterval{20};

// Runs the one asynchronous operation that `start` begins on `object` until it completes or
// `timeout` passes, when it is cancelled. Gives its error; operation_aborted when time ran out.
template <class Object, class Start>
asio::error_code RunFor(asio::io_context& io, Object& object, std::chrono::milliseconds timeout,
                        Start start) {
  // Stays empty until the handler has run, which tells a timeout from a completed operation.
  std::optional<asio::error_code> result;
  start([&result](const asio::error_code& error) { result = error; });
  // A context that ran out of work stays stopped, and run_for would return at once without this.
  io.restart();
  io.run_for(timeout);
  if (!result) {
    asio::error_code ignored;
    object.cancel(ignored);
    io.restart();
    // The handler refers to `result` and to the caller's buffers, so it must have run before this
    // frame is left.
    io.run();  // the cancelled operation completes
  }
  return *result;
}

// Waits up to `timeout` for bytes from the peer and appends them; false once the peer is gone.
bool ReceiveSome(asio::io_context& io, tcp::socket& socket, std::chrono::milliseconds timeout,
                 std::string& received) {
  char buffer[4096];
  std::size_t got = 0;
  const asio::error_code error = RunFor(io, socket, timeout, [&](auto done) {
    socket.async_read_some(asio::buffer(buffer),
                           [&got, done](const asio::error_code& e, std::size_t n) mutable {
                             got = n;
                             done(e);
                           });
  });
  if (error == asio::error::operation_aborted) return true;  // nothing within the timeout
  if (error) return false;
  received.append(buffer, got);
  return true;
}

bool SendAll(tcp::socket& socket, const std::string& bytes) {
  asio::error_code error;
  asio::write(socket, asio::buffer(bytes), error);
  return !error;
}

// Plays `script` on one connection, recording what the peer sends, until the script ends or
// the service stops.
void Play(asio::io_context& io, tcp::socket& socket, const std::vector<Step>& script,
          const std::atomic<bool>& stopping, std::atomic<bool>& released,
          std::atomic<int>& steps_begun, std::string& received) {
  bool open = true;
  asio::error_code ignored;
  for (const Step& step : script) {
    if (stopping) break;
    ++steps_begun;
    switch (step.kind) {
      case Step::Kind::kReadRequest:
        // However long a loaded machine takes to send it: the script's next step is an answer
        // to the request, not to a part of it.
        while (open && !stopping && received.find('\n') == std::string::npos) {
          open = ReceiveSome(io, socket, kPollInterval, received);
        }
        break;
      case Step::Kind::kSend:
        open = open && SendAll(socket, step.bytes);
        break;
      case Step::Kind::kRepeat:
        for (long i = 0; open && i < step.count && !stopping; ++i)
          open = SendAll(socket, step.bytes);
        break;
      case Step::Kind::kPause: {
        const auto until = std::chrono::steady_clock::now() + step.duration;
        while (open && !stopping && std::chrono::steady_clock::now() < until) {
          open = ReceiveSome(io, socket, kPollInterval, received);
        }
        break;
      }
      case Step::Kind::kHold: {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (open && !stopping && !released.exchange(false) &&
               std::chrono::steady_clock::now() < until) {
          open = ReceiveSome(io, socket, kPollInterval, received);
        }
        break;
      }
      case Step::Kind::kReset:
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
        return;
      case Step::Kind::kHangup:
        socket.close(ignored);
        return;
      case Step::Kind::kStopListening:
        break;  // done when the connection was accepted
      case Step::Kind::kClose:
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        // Drain what the peer still sends until it closes too, so the close stays orderly and
        // everything it sent is recorded.
        while (open && !stopping) open = ReceiveSome(io, socket, kPollInterval, received);
        socket.close(ignored);
        return;
    }
  }
  socket.close(ignored);
}

}  // namespace

struct FakeCardReader::Network {
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context io;
  // Port 0 lets the system pick a free port; this constructor also binds and listens.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
};

// These initialise Step by position, so they depend on its field order: kind, bytes, duration,
// count.
Step ReadRequest() { return {Step::Kind::kReadRequest, {}, {}, 0}; }
Step Send(std::string bytes) { return {Step::Kind::kSend, std::move(bytes), {}, 0}; }
Step Pause(std::chrono::milliseconds duration) { return {Step::Kind::kPause, {}, duration, 0}; }
Step Hold() { return {Step::Kind::kHold, {}, {}, 0}; }
Step Close() { return {Step::Kind::kClose, {}, {}, 0}; }
Step Reset() { return {Step::Kind::kReset, {}, {}, 0}; }
Step Hangup() { return {Step::Kind::kHangup, {}, {}, 0}; }
Step StopListening() { return {Step::Kind::kStopListening, {}, {}, 0}; }
Step Repeat(std::string bytes, long count) {
  return {Step::Kind::kRepeat, std::move(bytes), {}, count};
}

FakeCardReader::FakeCardReader() : network_(std::make_unique<Network>()) {
  port_ = network_->acceptor.local_endpoint().port();
  // Programs the test starts must not inherit the listening socket, or it would outlive the
  // service's close of it in them.
#ifdef _WIN32
  SetHandleInformation(
      reinterpret_cast<HANDLE>(static_cast<SOCKET>(network_->acceptor.native_handle())),
      HANDLE_FLAG_INHERIT, 0);
#else
  fcntl(network_->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
#endif
  // Started last, because Run uses the acceptor at once.
  thread_ = std::thread([this] { Run(); });
}

// The thread must end before the members it uses are destroyed. The join can take about a second
// during a ReadRequest step or the drain of a Close step, whose loops do not check the flag.
FakeCardReader::~FakeCardReader() {
  stopping_ = true;
  thread_.join();
}

void FakeCardReader::Serve(std::vector<Step> script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

std::vector<std::string> FakeCardReader::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// Counts accepted connections, including one still being played.
int FakeCardReader::Connections() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(received_.size());
}

// Polls every 5 ms; the count runs from construction, not from this call.
bool FakeCardReader::WaitUntilServed(int connections, std::chrono::milliseconds timeout) const {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < give_up) {
    {
      std::lock_guard lock(mutex_);
      if (served_ >= connections) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void FakeCardReader::Run() {
  asio::io_context& io = network_->io;
  while (!stopping_) {
    if (!network_->acceptor.is_open()) {
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    tcp::socket socket(io);
    const asio::error_code error = RunFor(io, network_->acceptor, kPollInterval, [&](auto done) {
      network_->acceptor.async_accept(socket, done);
    });
    if (error) continue;
    std::vector<Step> script{ReadRequest(), Close()};
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
      }
      index = received_.size();
      received_.emplace_back();
    }
    for (const Step& step : script) {
      if (step.kind == Step::Kind::kStopListening) network_->acceptor.close();
    }
    std::string received;
    steps_begun_ = 0;
    Play(io, socket, script, stopping_, released_, steps_begun_, received);
    std::lock_guard lock(mutex_);
    received_[index] = std::move(received);
    ++served_;
  }
}

// The acceptor closes on return, which frees the port; nothing reserves it afterwards.
std::uint16_t UnusedPort() {
  asio::io_context io;
  const tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace cardreader::testing_support
