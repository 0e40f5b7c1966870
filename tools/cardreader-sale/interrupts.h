#pragma once

// What the program does when it is interrupted during a sale.

#include <functional>
#include <string>

namespace cardreader::sale {

/// From now on, an interrupt calls `save` once, on a thread of its own, with its name, and then
/// ends the program as that interrupt would have: on POSIX systems every signal that ends a
/// program by default and that it can wait for (EndingSignals: SIGINT for Ctrl+C, SIGTERM,
/// SIGQUIT for Ctrl+\, SIGPIPE, SIGABRT, SIGTRAP, the real-time signals and the others),
/// raised again with its default action (a shell sees 128 + the signal; one that was
/// ignored when the program started stays ignored); on Windows the console's Ctrl+C,
/// Ctrl+Break, close, log-off and shut-down events, with exit status STATUS_CONTROL_C_EXIT
/// (0xC000013A), as the system's own handler gives.
void OnInterrupt(std::function<void(const std::string& name)> save);

/// At the end of a run in which a write to standard output or error found its reader gone (a
/// broken pipe, as `| head -1` leaves): ends the program by SIGPIPE, as the write would have
/// had the signal not waited for the recording. Returns on Windows, which has no such signal,
/// and when SIGPIPE was ignored when the program started.
void EndByBrokenPipe();

}  // namespace cardreader::sale
