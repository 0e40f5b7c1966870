#pragma once

// Card numbers are never shown in the clear: the card-number field and every trace of the reply
// show them through these.

#include <string>
#include <string_view>

namespace cardreader {

/// A card number as it may be shown: 13 to 19 ASCII digits keep their first 6 and last 4 and
/// show `*` between; any other text is returned unchanged.
std::string MaskedPan(std::string_view value);

/// `text` with every run of 13 to 19 ASCII digits masked as MaskedPan masks a card number.
std::string MaskCardNumbers(std::string_view text);

/// Whether `text` holds a run of 13 to 19 ASCII digits: any such run when `any_run`, else only
/// one that passes the Luhn check, as every card number does (and a date-time stamp or a
/// request number seldom does).
bool HoldsCardNumber(std::string_view text, bool any_run);

/// `text` with every card number that HoldsCardNumber would find concealed where it stands:
/// the first 6 and last 4 digits stay, the digits between become zeros but for one, chosen so
/// that the number passes or fails Luhn's check as before. So the text keeps its length and
/// still holds a card number wherever it held one. `concealed` counts the numbers.
std::string ConcealCardNumbers(std::string_view text, bool any_run, int& concealed);

}  // namespace cardreader
