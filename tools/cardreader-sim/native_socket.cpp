#include "native_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace cardreader::sim {

namespace {

#ifdef _WIN32
using Handle = SOCKET;
using OptionSize = int;
constexpr int kNoSignal = 0;
#else
using Handle = int;
using OptionSize = socklen_t;
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

}  // namespace

bool ErrorWaits(std::intptr_t handle) {
  int error = 0;
  OptionSize size = sizeof error;
  return getsockopt(static_cast<Handle>(handle), SOL_SOCKET, SO_ERROR,
                    reinterpret_cast<char*>(&error), &size) == 0 &&
         error != 0;
}

bool ResetByPeer(std::intptr_t handle) {
  const char nothing = 0;
  return ErrorWaits(handle) || send(static_cast<Handle>(handle), &nothing, 0, kNoSignal) < 0;
}

void ResetOnClose(std::intptr_t handle) {
  const linger no_linger{1, 0};
  setsockopt(static_cast<Handle>(handle), SOL_SOCKET, SO_LINGER,
             reinterpret_cast<const char*>(&no_linger), sizeof no_linger);
}

}  // namespace cardreader::sim
