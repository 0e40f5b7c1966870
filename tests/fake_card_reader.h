#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cardreader::testing_support {

/// One step of what the fake service does on a connection.
struct Step {
  enum class Kind {
    kReadRequest,    // read until LF (or the peer's close)
    kSend,           // send `bytes`
    kPause,          // wait `duration`; ends early when the peer goes away
    kHold,           // wait until the test calls Release (or the peer goes away, or 30 s pass)
    kClose,          // orderly close
    kReset,          // abortive close (RST)
    kHangup,         // close at once, whatever the peer has sent
    kRepeat,         // send `bytes` `count` times, or until the peer goes away
    kStopListening,  // anywhere in a script: once this connection is accepted, the service
                     // listens no more, and later connections are refused
  };
  Kind kind;
  std::string bytes;
  std::chrono::milliseconds duration{0};
  long count = 0;
};

Step ReadRequest();
Step Send(std::string bytes);
Step Pause(std::chrono::milliseconds duration);
Step Hold();
Step Close();
Step Reset();
Step Hangup();
Step Repeat(std::string bytes, long count);
Step StopListening();

/// A scripted card-reader service on 127.0.0.1 and a free port, in a thread of its own.
/// Each accepted connection plays the next queued script; with none queued it reads the
/// request and closes. Everything a peer sends is recorded byte for byte.
class FakeCardReader {
 public:
  FakeCardReader();
  ~FakeCardReader();
  FakeCardReader(const FakeCardReader&) = delete;
  FakeCardReader& operator=(const FakeCardReader&) = delete;

  std::uint16_t Port() const { return port_; }
  void Serve(std::vector<Step> script);

  /// What each connection sent, in the order they came.
  std::vector<std::string> Received() const;
  int Connections() const;
  /// Waits until `connections` connections have been played to their end.
  bool WaitUntilServed(int connections, std::chrono::milliseconds timeout) const;
  /// Lets a connection that holds at a Hold step go on (or the next one that reaches one).
  void Release() { released_ = true; }
  /// How many steps of the latest connection's script have begun: once a step has begun, every
  /// byte the steps before it sent is on the wire.
  int StepsBegun() const { return steps_begun_; }

 private:
  struct Network;  // the sockets, kept out of this header
  void Run();

  std::unique_ptr<Network> network_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  std::atomic<int> steps_begun_{0};
  mutable std::mutex mutex_;
  std::deque<std::vector<Step>> scripts_;
  std::vector<std::string> received_;
  int served_ = 0;
  std::thread thread_;
};

/// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
std::uint16_t UnusedPort();

}  // namespace cardreader::testing_support
