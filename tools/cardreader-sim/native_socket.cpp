#include "native_socket.h"

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif
#ifndef _WIN32
#include <dirent.h>
#include <sys/resource.h>
#endif

#include <algorithm>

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

std::optional<std::size_t> DescriptorsLeft() {
#ifdef _WIN32
  return std::nullopt;
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur < limit.rlim_max) {
    // A service for many tills at once: the soft limit (often 1024) is for programs that do
    // not expect as many.
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  std::size_t open = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(folder)) open += entry->d_name[0] != '.';
    closedir(folder);
  } else {
    open = 64;  // no count: as many as a program of this kind holds, and more
  }
  const auto most = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 30));
  return most > open ? most - open : 0;
#endif
}

void ResetOnClose(NativeSocket socket) {
  const linger no_linger{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&no_linger),
             sizeof no_linger);
}

}  // namespace cardreader::sim
