#pragma once

// The fixed words of a recording's file, which its writer writes and its reader expects.

#include <array>
#include <chrono>
#include <string_view>
#include <utility>

#include "exchange/wire_observer.h"

namespace cardreader::recording_format {

inline constexpr std::string_view kFormat = "cardreader-sale reply";
inline constexpr int kVersion = 1;

/// How the connection ended, as the end line names it.
inline constexpr std::array<std::pair<RecordedEnd, std::string_view>, 5> kEndNames{{
    {RecordedEnd::kClosed, "closed"},
    {RecordedEnd::kReset, "reset"},
    {RecordedEnd::kBroken, "broken"},
    {RecordedEnd::kOpen, "open"},
    {RecordedEnd::kRefused, "refused"},
}};

}  // namespace cardreader::recording_format
