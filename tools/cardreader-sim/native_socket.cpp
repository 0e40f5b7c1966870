#include "native_socket.h"

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace cardreader::sim {

bool ErrorWaits(NativeSocket socket) {
  int error = 0;
  OptionLength size = sizeof error;
  return getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
         error != 0;
}

bool ResetByPeer(NativeSocket socket) {
  const char nothing = 0;
  return ErrorWaits(socket) || send(socket, &nothing, 0, kNoSignal) < 0;
}

bool AllAcknowledged(NativeSocket socket) {
#ifdef __linux__
  int unacknowledged = 0;
  return ioctl(socket, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
#else
  (void)socket;
  return false;
#endif
}

bool IsRefused(int error) {
#ifdef _WIN32
  return error == WSAECONNREFUSED;
#else
  return error == ECONNREFUSED;
#endif
}

std::string AddressText(in_addr address) {
  const std::uint32_t host = ntohl(address.s_addr);
  return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
         std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
}

void ResetOnClose(NativeSocket socket) {
  const linger no_linger{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&no_linger),
             sizeof no_linger);
}

}  // namespace cardreader::sim
