#pragma once

// The last step of every write to standard output or error of the command-line programs.

#include <cstdio>
#include <string_view>

namespace cardreader {

/// Writes the UTF-8 text `utf8` to `stream` (stdout or stderr). On Windows, when the stream is a
/// console window, as UTF-16 through the console itself: the C runtime's bytes arrive there in
/// the console's code page, and even at UTF-8 (65001) come out garbled. Redirected to a file or a
/// pipe, and elsewhere, as the UTF-8 bytes. False when not all of it was written (errno says
/// why, EPIPE for a reader that went away).
bool WriteToStandardStream(std::FILE* stream, std::string_view utf8);

}  // namespace cardreader
