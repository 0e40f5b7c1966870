#pragma once

namespace cardreader {

/// Makes the window's font, Tahoma, available: the system's where it has one, else the copy
/// that Wine's font package ships (it covers Persian). Without either, Qt falls back to a
/// system font that has the Persian letters.
void InstallWindowFont();

}  // namespace cardreader
