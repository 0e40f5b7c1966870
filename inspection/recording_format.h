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
inline constexpr std::array<std::pair<ReplyEnd, std::string_view>, 5> kEndNames{{
    {ReplyEnd::kClosed, "closed"},
    {ReplyEnd::kReset, "reset"},
    {ReplyEnd::kBroken, "broken"},
    {ReplyEnd::kOpen, "open"},
    {ReplyEnd::kRefused, "refused"},
}};

}  // namespace cardreader::recording_format
