#pragma once

namespace cardreader {

/// Makes the window's font, Tahoma, available: the system's where it has one, else (not on
/// Windows, which always has it) the copy that Wine's font package ships, which covers
/// Persian. Without either, Qt falls back to a system font that has the Persian letters.
void InstallWindowFont();

}  // namespace cardreader
