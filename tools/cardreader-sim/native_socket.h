#pragma once

// The system's sockets under one set of names on Windows and POSIX, for the simulator's own
// socket calls (the relay's, and what Qt does not tell the transport): whether the peer reset
// the connection or took every byte, and a close that resets it.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cardreader::sim {

#ifdef _WIN32
using NativeSocket = SOCKET;
using IoLength = int;  // of a send or recv
using OptionLength = int;
inline constexpr NativeSocket kNoSocket = INVALID_SOCKET;
inline constexpr int kStopSending = SD_SEND;
inline constexpr int kNoSignal = 0;
inline int LastSocketError() { return WSAGetLastError(); }
inline bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }
inline void CloseSocket(NativeSocket socket) { closesocket(socket); }
inline void SetNonBlocking(NativeSocket socket) {
  u_long on = 1;
  ioctlsocket(socket, static_cast<long>(FIONBIO), &on);  // the macro overflows a long
}
#else
using NativeSocket = int;
using IoLength = std::size_t;
using OptionLength = socklen_t;
inline constexpr NativeSocket kNoSocket = -1;
inline constexpr int kStopSending = SHUT_WR;
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline int LastSocketError() { return errno; }
inline bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}
inline void CloseSocket(NativeSocket socket) { close(socket); }
inline void SetNonBlocking(NativeSocket socket) {
  fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
}
#endif

/// Whether an error waits on the socket, such as a reset by its peer.
bool ErrorWaits(NativeSocket socket);

/// Whether the connection has been reset by its peer: an error waits on the socket, or a send
/// of no bytes fails (under Wine the error itself may have been taken by the emulation, which
/// reads a reset as the end of the stream; the closed socket stays). Only for a socket whose
/// sending side is not shut down, where a send fails anyway.
bool ResetByPeer(NativeSocket socket);

/// Whether the peer's system has acknowledged every byte written: a peer that only shut down its
/// sending side does at once, one that closed entirely resets the connection instead. Linux
/// tells; elsewhere always false, and the caller's wait runs out.
bool AllAcknowledged(NativeSocket socket);

/// Whether `error` says that nothing listens where a connect went.
bool IsRefused(int error);

/// An IPv4 address as text, such as 127.0.0.1.
std::string AddressText(in_addr address);

/// How many more descriptors (sockets, files) the process may open, after its own limit has been
/// raised as far as the system lets it; none where the system sets no such limit (Windows).
std::optional<std::size_t> DescriptorsLeft();

/// Makes the socket's close a reset: the system sends RST when a socket that lingers for no
/// time is closed.
void ResetOnClose(NativeSocket socket);

}  // namespace cardreader::sim
