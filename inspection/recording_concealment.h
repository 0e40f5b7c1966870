#pragma once

// What no view of a recording shows is not kept in it: its card numbers concealed, and the last
// step before a recording is kept.

#include <string>

#include "recording.h"

namespace cardreader {

/// The last step before a recording is kept: notes how the exchange ended, in words, and
/// conceals its card numbers.
void FinishRecording(Recording& recording, std::string exchange_end);

/// Conceals the card numbers in `recording` where they stand (ConcealCardNumbers of
/// card_number.h), in the request and in each reply line, across the pieces a line may be cut
/// into, keeping every piece's length: what no view shows is not kept. The bytes after the last
/// line end of a connection left open count as a line cut short. `concealed_card_numbers`
/// counts the numbers (a number concealed before counts again).
void ConcealCardNumbers(Recording& recording);

}  // namespace cardreader
