#pragma once

// What the program does when it is interrupted during a sale.

#include <functional>
#include <string>

namespace cardreader::sale {

/// From now on, an interrupt calls `save` once, on a thread of its own, with its name, and then
/// ends the program as that interrupt would have: on POSIX systems SIGINT (Ctrl+C), SIGTERM
/// and SIGHUP, raised again with their default action (a shell sees 128 + the signal; one
/// that was ignored when the program started stays ignored); on Windows the console's Ctrl+C,
/// Ctrl+Break, close, log-off and shut-down events, with exit status STATUS_CONTROL_C_EXIT
/// (0xC000013A), as the system's own handler gives.
void OnInterrupt(std::function<void(const std::string& name)> save);

}  // namespace cardreader::sale
