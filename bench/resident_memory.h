#pragma once

#include <fstream>
#include <string>

namespace cardreader::bench {

/// This process's resident memory in KiB, from /proc (Linux only; 0 elsewhere).
inline long ResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace cardreader::bench
