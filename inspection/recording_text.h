#pragma once

// A recording written as its file.

#include <string>

#include "recording.h"

namespace cardreader {

/// The recording as JSON Lines: the format line, the request, a line per piece, the end. A piece
/// that is valid UTF-8 stands as `text`, any other as `hex`, so the file replays byte for byte.
std::string RecordingText(const Recording& recording);

}  // namespace cardreader
