/*
 * Asks the system for a connection's pending error and sets a zero linger for its close; reading
 * SO_ERROR also clears it, so a second ErrorWaits call can return false.
 */
#include "native_socket.h"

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

void ResetOnClose(NativeSocket socket) {
  const linger no_linger{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&no_linger),
             sizeof no_linger);
}

}  // namespace cardreader::sim
