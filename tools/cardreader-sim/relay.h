#pragma once

// Standing between a till and a real service: every byte the till sends goes on to the service
// and every byte the service sends goes back, in the pieces they came in and as soon as they
// came, and each side's end (a close, a shut-down sending side, a reset) is passed on as it was.
// What crossed is kept for the journal, the check and a recording. One connection runs on a
// thread of its own, over the system's sockets, which tell a reset from a close.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "connection_end.h"
#include "inspection/recording.h"

namespace cardreader::sim {

/// The most of a reply the journal keeps; the recording keeps as much as a sale reads.
inline constexpr std::size_t kMostReplyJournalled = std::size_t{1} << 20;

/// What crossed one relayed connection.
struct Relayed {
  std::string received;  // what the till sent, up to `most_received` bytes
  bool request_line_ended = false;
  /// The reply as it came, not concealed: the request line (without its line end), each piece
  /// after its pause (from the request line's end, then from the piece before), and how the
  /// service ended it (open when the relay ended first).
  Recording reply;
  /// The reply went on past where a sale stops reading (a line too long, the most lines a sale
  /// reads, its deadline): the recording ends there, open, and the rest was relayed, not kept.
  bool reply_cut = false;
  bool stopped_sending_before_reply = false;  // the till shut down its sending side first
  ConnectionEnd end = ConnectionEnd::kRelayedToTheEnd;
  /// Set when the connection ended before the service ended its reply (the till reset or left,
  /// the simulator stopped): what the service would have sent is not known. It says how.
  std::optional<ConnectionEnd> cut;
  std::string service_error;  // why the service could not be reached, when it could not
  /// The connection came from this simulator itself, through another that forwards to it: it
  /// was refused at once, before anything was read.
  bool came_back = false;
};

/// Relays between the till's accepted socket `till` (the system's handle, which it closes) and a
/// new connection to 127.0.0.1:`service_port`, until both have ended or `stop` is set. Keeps up to
/// `most_received` bytes of what the till sent. Calls `request_came` on its thread once the
/// request line has ended.
///
/// The connection to the service comes from the till's address, or, for a till on 127.0.0.1,
/// from a loopback address that this simulator drew for itself: a till's connection that
/// simulators forwarding to each other bring back thus comes from that address again, and is
/// refused at once (came_back) instead of going round without end.
Relayed Relay(std::intptr_t till, std::uint16_t service_port, std::size_t most_received,
              const std::atomic<bool>& stop, const std::function<void()>& request_came);

}  // namespace cardreader::sim
