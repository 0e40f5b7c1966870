#pragma once

// The program's arguments and its terminal as the system hands them over.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "inspection/reply_file.h"

namespace cardreader::sale {

/// The arguments after the program's name, as UTF-8. On Windows they are taken from the
/// wide-character command line, so that text outside the ANSI code page (Persian digits typed
/// in cmd or PowerShell) arrives whole; elsewhere they are argv as given.
std::vector<std::string> Utf8Arguments(int argc, char* argv[]);

/// Reads the file at `path`, or standard input for "-", byte for byte (no line-end translation
/// on Windows), a block at a time as asked; nothing, with the system's reason in `error`, when
/// it cannot be opened.
ReadBytes FileReader(const std::string& path, std::string& error);

/// Writes `text` to `stream` (standard output or error) through its guard (guarded_text.h),
/// line by line; where its reader has gone, the program ends as by SIGPIPE (OnOutputBroken),
/// after its recording is saved.
void Write(std::FILE* stream, std::string_view text);

/// Says `text` on standard error, in one line after the program's name.
void Complain(const std::string& text);

/// Makes a Windows console show the UTF-8 text the program writes; nothing elsewhere, and
/// nothing when the output is redirected (the bytes are UTF-8 either way).
void UseUtf8Console();

}  // namespace cardreader::sale
