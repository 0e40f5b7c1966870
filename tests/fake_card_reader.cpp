#include "fake_card_reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace cardreader::testing_support {

namespace {

constexpr int kPollMilliseconds = 20;

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int BoundSocket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Waits up to `timeout` for bytes from the peer and appends them; false once the peer is gone.
bool ReceiveSome(int fd, std::chrono::milliseconds timeout, std::string& received) {
  pollfd watch{fd, POLLIN, 0};
  const int ready = ::poll(&watch, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return true;
  char buffer[4096];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  received.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool SendAll(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Step ReadRequest() { return {Step::Kind::kReadRequest, {}, {}, 0}; }
Step Send(std::string bytes) { return {Step::Kind::kSend, std::move(bytes), {}, 0}; }
Step Pause(std::chrono::milliseconds duration) { return {Step::Kind::kPause, {}, duration, 0}; }
Step Close() { return {Step::Kind::kClose, {}, {}, 0}; }
Step Reset() { return {Step::Kind::kReset, {}, {}, 0}; }
Step Hangup() { return {Step::Kind::kHangup, {}, {}, 0}; }
Step Repeat(std::string bytes, long count) {
  return {Step::Kind::kRepeat, std::move(bytes), {}, count};
}

FakeCardReader::FakeCardReader() {
  listen_fd_ = BoundSocket(port_);
  if (::listen(listen_fd_, 8) != 0) throw std::runtime_error("listen");
  thread_ = std::thread([this] { Run(); });
}

FakeCardReader::~FakeCardReader() {
  stopping_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void FakeCardReader::Serve(std::vector<Step> script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

std::vector<std::string> FakeCardReader::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int FakeCardReader::Connections() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(received_.size());
}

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
  while (!stopping_) {
    pollfd watch{listen_fd_, POLLIN, 0};
    if (::poll(&watch, 1, kPollMilliseconds) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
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
    std::string received;
    Play(fd, script, received);
    std::lock_guard lock(mutex_);
    received_[index] = std::move(received);
    ++served_;
  }
}

void FakeCardReader::Play(int fd, const std::vector<Step>& script, std::string& received) {
  bool open = true;
  for (const Step& step : script) {
    if (stopping_) break;
    switch (step.kind) {
      case Step::Kind::kReadRequest: {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (open && received.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < give_up) {
          open = ReceiveSome(fd, std::chrono::milliseconds(kPollMilliseconds), received);
        }
        break;
      }
      case Step::Kind::kSend:
        open = open && SendAll(fd, step.bytes);
        break;
      case Step::Kind::kRepeat:
        for (long i = 0; open && i < step.count && !stopping_; ++i) open = SendAll(fd, step.bytes);
        break;
      case Step::Kind::kPause: {
        const auto until = std::chrono::steady_clock::now() + step.duration;
        while (open && !stopping_ && std::chrono::steady_clock::now() < until) {
          open = ReceiveSome(fd, std::chrono::milliseconds(kPollMilliseconds), received);
        }
        break;
      }
      case Step::Kind::kReset: {
        const linger abortive{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(fd);
        return;
      }
      case Step::Kind::kHangup:
        ::close(fd);
        return;
      case Step::Kind::kClose:
        ::shutdown(fd, SHUT_WR);
        // Drain what the peer still sends until it closes too, so the close stays orderly.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
             open && std::chrono::steady_clock::now() < until;) {
          open = ReceiveSome(fd, std::chrono::milliseconds(kPollMilliseconds), received);
        }
        ::close(fd);
        return;
    }
  }
  ::close(fd);
}

std::uint16_t UnusedPort() {
  std::uint16_t port = 0;
  ::close(BoundSocket(port));
  return port;
}

}  // namespace cardreader::testing_support
