#pragma once

// Every exit status the command-line programs give, in one place; their --help, manual pages
// and the reference page (docs/reference.md) say the same.

namespace cardreader {

// cardreader-sale: the status line's colour, or what kept it from one.
inline constexpr int kExitGreen = 0;
inline constexpr int kExitRed = 1;
inline constexpr int kExitBlack = 2;     // a bank response, which may be an approval
inline constexpr int kExitFailed = 3;    // the exchange failed, or no return code came
inline constexpr int kExitFindings = 4;  // --check found something in the reply

// cardreader-sim. With --requests it ends as cardreader-sale --check does: 0 when no request
// had findings, kExitFindings when some had, kExitFailed when it stopped before (a signal, a
// journal it cannot write).
inline constexpr int kExitCannotListen = 1;

/// The exit status of a command run with bad arguments, as BSD's sysexits.h names it (EX_USAGE).
inline constexpr int kExitUsage = 64;

}  // namespace cardreader
