#pragma once

namespace cardreader {

/// The exit status of a command run with bad arguments, as BSD's sysexits.h names it (EX_USAGE).
inline constexpr int kExitUsage = 64;

}  // namespace cardreader
