#pragma once

// The program's arguments and its terminal as the system hands them over.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/expected.h"
#include "inspection/reply_file.h"

namespace cardreader::sale {

/// The arguments after the program's name, as UTF-8. On Windows they are taken from the
/// wide-character command line, so that text outside the ANSI code page (Persian digits typed
/// in cmd or PowerShell) arrives whole; elsewhere they are argv as given.
std::vector<std::string> Utf8Arguments(int argc, char* argv[]);

/// Reads the file at `path`, or standard input for "-", byte for byte (no line-end translation
/// on Windows), as much at a time as has come, up to the block asked for; or the system's reason
/// when it cannot be opened.
Expected<ReadBytes> FileReader(const std::string& path);

/// Writes `text` to `stream` (standard output or error) through its guard (guarded_text.h), line
/// by line. A write that fails (a full device, a reader gone) does not end the program: the sale
/// under way is read to its end and its recording kept, and EndOutput ends the run as the failure
/// asks.
void Write(std::FILE* stream, std::string_view text);

/// Whether a write to standard output or error failed: no further sale is started.
bool OutputFailed();

/// The program's exit status once its run gave `status`, with standard output and error
/// flushed: where a write failed because its reader had gone, the end by SIGPIPE
/// (EndByBrokenPipe); where one failed otherwise, "write error: " and the system's reason on
/// standard error and kExitFailed (bad usage stays 64), as the system's own tools do.
int EndOutput(int status);

/// Says `text` on standard error, in one line after the program's name.
void Complain(const std::string& text);

/// Makes a Windows console show the UTF-8 text the program writes; nothing elsewhere, and
/// nothing when the output is redirected (the bytes are UTF-8 either way).
void UseUtf8Console();

}  // namespace cardreader::sale
