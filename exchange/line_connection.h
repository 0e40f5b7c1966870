#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "card_number.h"

namespace cardreader {

/// The longest reply line, in bytes before its LF (a CR before the LF counts among them).
inline constexpr std::size_t kMaxLineBytes = 16384;
/// Room for one longest line and its LF.
inline constexpr std::size_t kLongestLineWithLf = kMaxLineBytes + 1;
/// The bound on each wait for a reply line: the exchange sets it before every read, and a
/// connection starts with it.
inline constexpr std::chrono::milliseconds kReadTimeout{5000};

enum class ReadStatus {
  kLine,      // a whole line arrived; `bytes` holds it without its LF and one CR before it
  kTimedOut,  // no whole line within the read timeout; bytes received so far stay buffered
  kClosed,    // the peer closed and no whole line is left; a last piece without LF is dropped
              // (`bytes` shows it, for diagnosis only)
  kBroken,    // the connection failed or was aborted
  kTooLong,   // more than kMaxLineBytes arrived without an LF
};

struct ReadResult {
  ReadStatus status;
  std::string bytes;
  bool crlf = false;   // kLine: the line ended with CR LF rather than a bare LF
  bool reset = false;  // kClosed: the peer reset the connection rather than closing it, where
                       // the connection can tell (the exchange treats both alike)
  bool unread_bytes_may_be_lost = false;  // with `reset`: the system may have discarded reply
                                          // bytes that had arrived but were not yet read
};

/// How the bytes of `result` end: a line whole, anything else (the rest when the connection
/// ended, was reset or broke) cut short, so that masking keeps its last run's first 6 digits only.
constexpr TextEnd EndOf(const ReadResult& result) {
  return result.status == ReadStatus::kLine ? TextEnd::kWhole : TextEnd::kCut;
}

/// Whether this system may discard reply bytes that had arrived but were not yet read when the
/// peer resets the connection: Windows does, Linux hands them over before the reset.
#ifdef _WIN32
inline constexpr bool kResetMayDiscardUnreadBytes = true;
#else
inline constexpr bool kResetMayDiscardUnreadBytes = false;
#endif

class WireObserver;
enum class ReplyEnd;

/// A client-side TCP connection that speaks in lines. One object serves one exchange and
/// closes its connection when destroyed.
///
/// Whoever watches the wire (a trace, a recording, the reply check) adds a WireObserver: every
/// connection tells it the request, each piece of bytes as it arrives, how the connection ended
/// and what each read handed over, so no one has to wrap a connection to see what crossed it.
class LineConnection {
 public:
  using Time = std::chrono::steady_clock::time_point;

  virtual ~LineConnection() = default;

  /// Starts the connection to a numeric IPv4 address; port 0 fails before any traffic. A
  /// connection may report that the peer refused it here or only at the first read (the
  /// QtNetwork one does not wait for the connection to open), as a broken connection.
  virtual bool Connect(std::string_view host, std::uint16_t port) = 0;
  /// Sends `text` followed by CR LF.
  virtual bool WriteLine(std::string_view text) = 0;
  /// Bounds each following `ReadLine` call.
  void SetReadTimeout(std::chrono::milliseconds timeout) { read_timeout_ = timeout; }
  /// The next line, or why there is none; observers hear what it handed over.
  ReadResult ReadLine();

  /// The clock the connection's events and the exchange over it are timed on: the system's,
  /// or a replay's own.
  virtual Time Now() const { return std::chrono::steady_clock::now(); }
  /// Tells `observer` what crosses the wire from now on; it must outlive the connection's use.
  void AddWireObserver(WireObserver& observer) { observers_.push_back(&observer); }

 protected:
  /// Waits up to ReadTimeout() for the next line.
  virtual ReadResult ReceiveLine() = 0;
  std::chrono::milliseconds ReadTimeout() const { return read_timeout_; }

  /// For the connections to report what crosses the wire, as it happens.
  void TellSent(std::string_view line);
  void TellReceived(std::string_view bytes);
  void TellEnded(ReplyEnd end);

 private:
  std::chrono::milliseconds read_timeout_ = kReadTimeout;
  std::vector<WireObserver*> observers_;
};

}  // namespace cardreader
