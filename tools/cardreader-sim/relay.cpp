#include "relay.h"

#include <algorithm>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "exchange/line_framer.h"
#include "exchange/sale_exchange.h"
#include "native_socket.h"

namespace cardreader::sim {

namespace {

using Clock = std::chrono::steady_clock;

/// How often a relay that waits looks whether it must stop.
constexpr std::chrono::milliseconds kLook{50};

std::string ErrorText(int error) { return std::system_category().message(error); }

// Each piece its own segment, as it came, and nothing that waits on the relay's reads.
void Prepare(NativeSocket handle) {
  SetNonBlocking(handle);
  const int on = 1;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Ends the connection with a reset.
void ResetAndClose(NativeSocket handle) {
  ResetOnClose(handle);
  CloseSocket(handle);
}

struct Readable {
  bool till = false;
  bool service = false;
};

// Waits up to kLook for bytes (or an end) on the sides still read.
Readable WaitToRead(NativeSocket till, bool read_till, NativeSocket service, bool read_service) {
  Readable readable;
#ifdef _WIN32
  fd_set set;
  FD_ZERO(&set);
  if (read_till) FD_SET(till, &set);
  if (read_service) FD_SET(service, &set);
  timeval look{0, static_cast<long>(kLook.count() * 1000)};
  if (select(0, &set, nullptr, nullptr, &look) > 0) {
    readable.till = read_till && FD_ISSET(till, &set);
    readable.service = read_service && FD_ISSET(service, &set);
  }
#else
  pollfd sides[2] = {{read_till ? till : -1, POLLIN, 0}, {read_service ? service : -1, POLLIN, 0}};
  if (poll(sides, 2, static_cast<int>(kLook.count())) > 0) {
    readable.till = sides[0].revents != 0;
    readable.service = sides[1].revents != 0;
  }
#endif
  return readable;
}

// Waits up to kLook until `handle` takes more bytes.
void WaitToWrite(NativeSocket handle) {
#ifdef _WIN32
  fd_set set;
  FD_ZERO(&set);
  FD_SET(handle, &set);
  timeval look{0, static_cast<long>(kLook.count() * 1000)};
  select(0, nullptr, &set, nullptr, &look);
#else
  pollfd side{handle, POLLOUT, 0};
  poll(&side, 1, static_cast<int>(kLook.count()));
#endif
}

enum class Got { kBytes, kEnd, kReset, kNothing };

// Reads what came on one side. `sending` says whether the relay still sends on it: a reset
// shows at the end of the stream (see ResetByPeer) only while it does.
Got Receive(NativeSocket handle, bool sending, std::string& bytes) {
  char buffer[16384];
  const auto got = recv(handle, buffer, static_cast<IoLength>(sizeof buffer), 0);
  if (got > 0) {
    bytes.assign(buffer, static_cast<std::size_t>(got));
    return Got::kBytes;
  }
  if (got == 0) {
    return (sending ? ResetByPeer(handle) : ErrorWaits(handle)) ? Got::kReset : Got::kEnd;
  }
  return WouldBlock(LastSocketError()) ? Got::kNothing : Got::kReset;
}

// Sends every byte, waiting while the other side reads nothing; false when the connection has
// failed or the relay must stop.
bool SendAll(NativeSocket handle, std::string_view bytes, const std::atomic<bool>& stop) {
  while (!bytes.empty()) {
    const auto sent = send(handle, bytes.data(), static_cast<IoLength>(bytes.size()), kNoSignal);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && WouldBlock(LastSocketError()) && !stop) {
      WaitToWrite(handle);
    } else {
      return false;
    }
  }
  return true;
}

// Waits up to kLook for a connection that is being opened to open or fail; true once it has.
bool ConnectEnded(NativeSocket handle) {
#ifdef _WIN32
  // Windows tells a failed connect apart, as an exception.
  fd_set opened;
  fd_set failed;
  FD_ZERO(&opened);
  FD_ZERO(&failed);
  FD_SET(handle, &opened);
  FD_SET(handle, &failed);
  timeval look{0, static_cast<long>(kLook.count() * 1000)};
  return select(0, nullptr, &opened, &failed, &look) > 0;
#else
  pollfd side{handle, POLLOUT, 0};
  return poll(&side, 1, static_cast<int>(kLook.count())) > 0;
#endif
}

in_addr OwnAddress() {
  // Drawn once, far from 127.0.0.x, where tills and services are.
  static const in_addr own = [] {
    std::random_device seed;
    std::uniform_int_distribution<unsigned> part(1, 254);
    in_addr address{};
    address.s_addr = htonl((127u << 24) | (part(seed) << 16) | (part(seed) << 8) | part(seed));
    return address;
  }();
  return own;
}

// Where the till's connection came from, when it came over IPv4.
std::optional<in_addr> PeerAddress(NativeSocket till) {
  sockaddr_in peer{};
  auto size = static_cast<socklen_t>(sizeof peer);
  if (getpeername(till, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
      peer.sin_family != AF_INET) {
    return std::nullopt;
  }
  return peer.sin_addr;
}

// The address a relayed connection comes from: that of its till, unless the till came from
// 127.0.0.1, when it is the simulator's own (see Relay).
in_addr SourceFor(std::optional<in_addr> till) {
  if (till && till->s_addr != htonl(INADDR_LOOPBACK)) return *till;
  return OwnAddress();
}

// Whether a service listens on [::1]:`port`: one that a till on 127.0.0.1 cannot reach, named in
// the message so that whoever reads it need not guess. A connection opened to tell, and closed.
bool ListensOnIpv6LoopbackOnly(std::uint16_t port) {
  const NativeSocket probe = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  if (probe == kNoSocket) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  const bool listens =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  CloseSocket(probe);
  return listens;
}

// A connection to the service from `source`, made ready to relay; kNoSocket with the reason in
// `error` when it cannot be made, or the relay must stop first (a service whose queue of
// connections is full leaves a connect waiting for minutes).
NativeSocket ConnectService(std::uint16_t port, in_addr source, const std::atomic<bool>& stop,
                            std::string& error) {
  const NativeSocket service = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (service == kNoSocket) {
    error = "the simulator has no socket for it: " + ErrorText(LastSocketError());
    return kNoSocket;
  }
  Prepare(service);
#ifdef IP_BIND_ADDRESS_NO_PORT
  // The port is chosen at connect, for this service's address, as without a bind.
  const int late_port = 1;
  setsockopt(service, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &late_port, sizeof late_port);
#endif
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr = source;
  if (bind(service, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
    error = "the simulator cannot connect from " + AddressText(source) + ": " +
            ErrorText(LastSocketError());
    CloseSocket(service);
    return kNoSocket;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int failure = 0;
  if (connect(service, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failure = LastSocketError();
#ifdef _WIN32
    const bool opening = failure == WSAEWOULDBLOCK;
#else
    const bool opening = failure == EINPROGRESS;
#endif
    if (opening) {
      while (!stop && !ConnectEnded(service)) {
      }
      auto size = static_cast<socklen_t>(sizeof failure);
      failure = 0;
      if (stop) {
        error = "the simulator stopped first";
        failure = -1;
      } else if (getsockopt(service, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure),
                            &size) != 0) {
        failure = LastSocketError();
      }
    }
  }
  if (failure != 0) {
    if (error.empty()) error = ErrorText(failure);
    if (IsRefused(failure) && ListensOnIpv6LoopbackOnly(port)) {
      error += "; a service listens on [::1]:" + std::to_string(port) +
               " (IPv6), where the simulator does not forward: only on 127.0.0.1";
    }
    CloseSocket(service);
    return kNoSocket;
  }
  return service;
}

// Where a sale over the reply would stop reading it, told piece by piece as the reply comes: at
// a line too long, at the most lines a sale reads (a wait of a read's timeout counts as a line,
// as in the exchange), or at its deadline.
class SaleReading {
 public:
  /// Whether the sale would still be reading when `piece` came, `pause` after the one before,
  /// `since` after the request: the piece is then one that the sale reads (some of it at least).
  bool Reads(std::string_view piece, std::chrono::milliseconds pause,
             std::chrono::milliseconds since) {
    if (stopped_) return false;
    reads_ += static_cast<std::size_t>(pause / kReadTimeout);
    if (since >= ExchangeLimits{}.deadline || reads_ >= kMostLinesRead) {
      stopped_ = true;
      return false;
    }
    framer_.Append(piece);
    while (std::optional<ReadResult> line = framer_.TakeLine()) {
      if (line->status != ReadStatus::kLine || ++reads_ >= kMostLinesRead) {
        stopped_ = true;
        break;
      }
    }
    return true;
  }

 private:
  LineFramer framer_;
  std::size_t reads_ = 0;
  bool stopped_ = false;
};

// After the last byte of a reply went to a till that had ended its stream first, and before the
// relay shuts down its own sending side (see ResetByPeer): whether the till had closed entirely
// (its system answers the reply with a reset) rather than only shut down its sending side (its
// system acknowledges it). On loopback the answer comes at once; Linux tells an
// acknowledgement, elsewhere the wait runs out, and the till is taken to have stayed.
bool TillHadLeft(NativeSocket till) {
  constexpr std::chrono::milliseconds kAnswerWait{100};
  const Clock::time_point since = Clock::now();
  while (Clock::now() - since < kAnswerWait) {
    // Acknowledged first: a reset also empties what waits to be acknowledged.
    const bool acknowledged = AllAcknowledged(till);
    if (ResetByPeer(till)) return true;
    if (acknowledged) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

/// How long a till whose service cannot be reached is given to send its request.
constexpr std::chrono::seconds kRequestWait{5};

// A request that never ended its line stands in the recording as far as a line goes.
void KeepUnendedRequest(Relayed& relayed) {
  if (relayed.request_line_ended) return;
  relayed.reply.request =
      relayed.received.substr(0, std::min(relayed.received.size(), kMaxLineBytes));
}

}  // namespace

Relayed Relay(std::intptr_t till_handle, std::uint16_t service_port, std::size_t most_received,
              const std::atomic<bool>& stop, const std::function<void()>& request_came) {
  const auto till = static_cast<NativeSocket>(till_handle);
  Relayed relayed;
  Recording& reply = relayed.reply;
  reply.end = RecordedEnd::kOpen;
  const std::optional<in_addr> till_address = PeerAddress(till);
  if (till_address && till_address->s_addr == OwnAddress().s_addr) {
    // Relayed by this simulator and back, through one that forwards to it: relayed again, it
    // would go round without end. Refused before it is read; the connection that went out
    // ends with it, by the reset passed back.
    relayed.came_back = true;
    relayed.end = ConnectionEnd::kCameBack;
    ResetAndClose(till);
    return relayed;
  }
  Clock::time_point last = Clock::now();  // of the request line's end, then of the last piece
  Clock::time_point request_end = last;   // where a sale's deadline starts
  LineFramer framer;
  bool framing = true;  // until the request line has ended, or cannot
  // Keeps what the till sent and cuts its request line off it.
  const auto take_from_till = [&](const std::string& bytes) {
    relayed.received.append(bytes, 0,
                            most_received - std::min(most_received, relayed.received.size()));
    if (!framing) return;
    framer.Append(bytes);
    std::optional<ReadResult> line = framer.TakeLine();
    if (!line) return;
    framing = false;
    if (line->status != ReadStatus::kLine) return;
    relayed.request_line_ended = true;
    reply.request = std::move(line->bytes);
    last = Clock::now();
    request_end = last;
    request_came();
  };
  std::string bytes;
  Prepare(till);
  const NativeSocket service =
      ConnectService(service_port, SourceFor(till_address), stop, relayed.service_error);
  if (service == kNoSocket) {
    // The till's request is read first, for a while, so that the journal and the recording say
    // what it sent to a service that was not there; then it is reset, as it is told nothing else.
    reply.end = RecordedEnd::kRefused;
    const Clock::time_point since = Clock::now();
    while (framing && !stop && Clock::now() - since < kRequestWait) {
      if (!WaitToRead(till, true, kNoSocket, false).till) continue;
      const Got got = Receive(till, true, bytes);
      if (got == Got::kBytes) {
        take_from_till(bytes);
      } else if (got != Got::kNothing) {
        break;
      }
    }
    relayed.end = ConnectionEnd::kServiceUnreachable;
    ResetAndClose(till);
    KeepUnendedRequest(relayed);
    return relayed;
  }

  SaleReading sale;
  // The service ended its reply so, unless the recording stopped keeping it before.
  const auto service_ended = [&](RecordedEnd end, Clock::time_point at) {
    if (relayed.reply_cut) return;
    reply.end = end;
    reply.end_pause = std::chrono::round<std::chrono::milliseconds>(at - last);
  };
  bool read_till = true;
  bool read_service = true;
  // How the connection ends on each side, once it has.
  std::optional<ConnectionEnd> till_ended;
  bool reset = false;
  while ((read_till || read_service) && !reset && !stop) {
    const Readable readable = WaitToRead(till, read_till, service, read_service);
    if (readable.till) {
      switch (Receive(till, read_service, bytes)) {
        case Got::kBytes:
          take_from_till(bytes);
          if (!SendAll(service, bytes, stop)) {
            // The service took no more: it had reset the connection (or it broke).
            reset = true;
            if (read_service && !stop) service_ended(RecordedEnd::kReset, Clock::now());
          }
          break;
        case Got::kEnd:
          read_till = false;
          relayed.stopped_sending_before_reply = reply.pieces.empty() && read_service;
          shutdown(service, kStopSending);
          break;
        case Got::kReset:
          till_ended = ConnectionEnd::kClientReset;
          reset = true;
          break;
        case Got::kNothing:
          break;
      }
    }
    if (readable.service && !reset) {
      const Clock::time_point now = Clock::now();
      switch (Receive(service, read_till, bytes)) {
        case Got::kBytes: {
          const auto pause = std::chrono::round<std::chrono::milliseconds>(now - last);
          if (sale.Reads(bytes, pause,
                         std::chrono::round<std::chrono::milliseconds>(now - request_end))) {
            reply.pieces.push_back({pause, bytes});
            last = now;
          } else {
            relayed.reply_cut = true;
          }
          if (!SendAll(till, bytes, stop)) {
            till_ended = relayed.stopped_sending_before_reply
                             ? ConnectionEnd::kClientClosedBeforeReply
                             : ConnectionEnd::kClientClosedBeforeEndOfReply;
            reset = true;
          }
          break;
        }
        case Got::kEnd:
          read_service = false;
          service_ended(RecordedEnd::kClosed, now);
          // Told before the close is passed on: the till's reset shows while the relay still
          // sends to it.
          if (!read_till && !reply.pieces.empty() && TillHadLeft(till)) {
            // Every byte went, to a till that was no longer there to read it.
            till_ended = relayed.stopped_sending_before_reply
                             ? ConnectionEnd::kClientClosedBeforeReply
                             : ConnectionEnd::kClientClosedBeforeEndOfReply;
            reset = true;
            break;
          }
          shutdown(till, kStopSending);
          break;
        case Got::kReset:
          service_ended(RecordedEnd::kReset, now);
          reset = true;
          break;
        case Got::kNothing:
          break;
      }
    }
  }
  if (reset || stop) {
    // An end passed on as it came: a reset on one side resets the other.
    ResetAndClose(till);
    ResetAndClose(service);
  } else {
    CloseSocket(till);
    CloseSocket(service);
  }
  if (reply.end == RecordedEnd::kOpen) {
    reply.end_pause = std::chrono::round<std::chrono::milliseconds>(Clock::now() - last);
  }
  if (stop && (read_till || read_service)) {
    relayed.end = ConnectionEnd::kSimulatorStopped;
  } else if (till_ended) {
    relayed.end = *till_ended;
  } else if (reply.end == RecordedEnd::kReset) {
    relayed.end = ConnectionEnd::kServiceReset;
  } else {
    relayed.end = ConnectionEnd::kRelayedToTheEnd;
  }
  if (reply.end == RecordedEnd::kOpen && !relayed.reply_cut) relayed.cut = relayed.end;
  KeepUnendedRequest(relayed);
  return relayed;
}

}  // namespace cardreader::sim
