#pragma once

// What crosses the wire, as a connection sees it happen: the request, each piece of reply
// bytes, how the connection ended. Whoever inspects a reply (a trace, a recording, the check)
// listens here instead of wrapping the connection.

#include <string>
#include <string_view>

#include "line_connection.h"

namespace cardreader {

/// How the connection ended after the last piece.
enum class ReplyEnd {
  kClosed,   // the service closed it
  kReset,    // the service reset it
  kBroken,   // it failed otherwise
  kOpen,     // it was still open when the exchange gave up (a bound ran out, a line too long)
  kRefused,  // it was never opened: the service refused it (a recording's end only)
};

/// What a read reports once the connection has ended so, with the bytes after the last line:
/// kBroken, or kClosed with a reset noted (and, where the system discards unread bytes on a
/// reset, that some may be lost: a replay says so as the live reply did).
inline ReadResult EndedRead(ReplyEnd end, std::string rest) {
  const bool reset = end == ReplyEnd::kReset;
  return {end == ReplyEnd::kBroken ? ReadStatus::kBroken : ReadStatus::kClosed, std::move(rest),
          false, reset, reset && kResetMayDiscardUnreadBytes};
}

/// What a line connection tells, as it happens, of the bytes that cross the wire.
class WireObserver {
 public:
  /// The request line went out (without its CR LF).
  virtual void Sent(std::string_view line) = 0;
  /// Reply bytes arrived.
  virtual void Received(std::string_view bytes) = 0;
  /// The service closed or reset the connection, or it broke.
  virtual void Ended(ReplyEnd end) = 0;

 protected:
  ~WireObserver() = default;
};

}  // namespace cardreader
