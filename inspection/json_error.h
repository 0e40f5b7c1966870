#pragma once

// The one home for the JSON reader's error messages: what it says of its input is never shown
// as it wrote it. It quotes the bytes it read last with control characters rewritten (a tab as
// `<U+0009>`), so that a number cut by one reads as digits in a row that no rule finds parted.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "exchange/card_number.h"

namespace cardreader {

/// The reader's reason for refusing `input`, without its library's prefix and without its own
/// quote of the input, fit for every output: where it says at which byte it stopped, that byte
/// and an excerpt of `input` before it, cut and quoted by the project's quoting (QuotedExcerpt),
/// masked as the line of `input` that holds it. `input` is empty where the error is not about
/// reading (a value of the wrong type). `end` kCut for an input cut short (a line too long).
std::string JsonErrorText(const nlohmann::json::exception& error, std::string_view input,
                          TextEnd end = TextEnd::kWhole);

}  // namespace cardreader
