#pragma once

// What crosses the wire, as a connection sees it happen: the request, each piece of reply
// bytes, how the connection ended, and what each read made of them. Whoever inspects a reply (a
// trace, a recording, the check) listens here instead of wrapping the connection.

#include <chrono>
#include <string>
#include <string_view>

#include "line_connection.h"

namespace cardreader {

/// How the connection ended after the last piece.
enum class ReplyEnd {
  kClosed,  // the service closed it
  kReset,   // the service reset it
  kBroken,  // it failed otherwise
  kOpen,    // it was still open when the exchange gave up (a bound ran out, a line too long)
};

/// What a read reports once the connection has ended so, with the bytes after the last line:
/// kBroken, or kClosed with a reset noted (and, where the system discards unread bytes on a
/// reset, that some may be lost: a replay says so as the live reply did).
inline ReadResult EndedRead(ReplyEnd end, std::string rest) {
  const bool reset = end == ReplyEnd::kReset;
  return {end == ReplyEnd::kBroken ? ReadStatus::kBroken : ReadStatus::kClosed, std::move(rest),
          false, reset, reset && kResetMayDiscardUnreadBytes};
}

/// What a line connection tells, as it happens, of what crosses the wire and what its reads
/// hand over, each event timed on the connection's clock. An observer overrides what it reads.
class WireObserver {
 public:
  using Time = LineConnection::Time;

  /// The request line went out (without its CR LF).
  virtual void Sent(std::string_view /*line*/, Time /*at*/) {}
  /// A piece of reply bytes arrived, as the connection took it from the system.
  virtual void Received(std::string_view /*bytes*/, Time /*at*/) {}
  /// The service closed or reset the connection, or it broke.
  virtual void Ended(ReplyEnd /*end*/, Time /*at*/) {}
  /// A read handed over `result` (a line and its line end, a wait that ran out, a line too
  /// long, the end with what it dropped) under the read timeout `timeout`.
  virtual void Read(const ReadResult& /*result*/, std::chrono::milliseconds /*timeout*/) {}

 protected:
  ~WireObserver() = default;
};

}  // namespace cardreader
