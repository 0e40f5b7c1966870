#pragma once

// Turns nlohmann::json's exceptions into the programs' own messages. The reader quotes the bytes it
// read last in its own way, a control character rewritten (a tab as `<U+0009>`), so that digits a
// tab parted stand in a row where the card-number rule sees them parted; that quote never leaves.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "exchange/card_number.h"

namespace cardreader {

/// The reader's reason for refusing `input`, without the library's prefix and its quote of the
/// input: where it stopped, the byte and the last bytes of `input` before it, quoted by
/// QuotedExcerpt and masked as the line of `input` that holds them. `input` is empty where the
/// error is not about reading (a value of the wrong type). `end` kCut for an input cut short (a
/// line too long).
std::string JsonErrorText(const nlohmann::json::exception& error, std::string_view input,
                          TextEnd end = TextEnd::kWhole);

/// JsonErrorText of one line parsed alone, where the reader's "at line 1" says nothing.
std::string JsonLineErrorText(const nlohmann::json::exception& error, std::string_view line);

}  // namespace cardreader
