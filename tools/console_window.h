#pragma once

// The console window that Windows opens for a command-line program started from Explorer or a
// shortcut, which closes the moment the program ends.

namespace cardreader {

/// When the program ends with a message and its console window is its own (no Command Prompt
/// shares it, nothing reads its standard error instead), says so in that window and waits for a
/// key, so that the message can be read before the window closes. Nothing otherwise, and
/// nothing outside Windows.
void KeepOwnConsoleWindowUntilKey();

}  // namespace cardreader
