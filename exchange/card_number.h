#pragma once

// The one rule for card data. Every place that shows, traces, quotes, checks or keeps a reply or
// a request finds card numbers through it, so no path can let through what another one masks.
//
// A card number is a run of 13 to 19 decimal digits of any script (ASCII, Persian and
// Arabic-Indic, and every other that Unicode counts as decimal digits), which may be interrupted
// by the characters people and services put inside such numbers: blanks of any kind (Unicode's
// white space), dashes, dots, commas, quotes, backslashes, the `?` the request line writes for
// what it cannot carry, and the characters Unicode ignores by default (zero-width spaces and
// joiners, direction marks, variation selectors, fillers, the soft hyphen, the byte order mark).
// A JSON escape counts as the character it spells: `\u0036` is a 6, `\u0020` a blank. It counts
// where it would fill the card-number field; elsewhere only when its digits pass Luhn's check, as
// every card number's do (and a date, an amount or a request number's seldom do). A run of digits
// that a separator joins to more than 19 is looked into for the longest part of 13 to 19 that
// counts.
//
// Not caught: a number spelled out in words, written with other characters between its digits
// (a slash, a colon, letters), longer than 19 digits without a separator, or split over lines.

#include <string>
#include <string_view>

namespace cardreader {

/// Whether `text` holds a card number: any in the card-number field (`fills_card_field`),
/// elsewhere one whose digits pass Luhn's check.
bool HoldsCardNumber(std::string_view text, bool fills_card_field);

/// `text` fit to show: every run that could be a card number in the card-number field keeps its
/// first 6 and last 4 digits and shows `*` for each digit between; separators stay. Used for
/// traces and quoted values, which mask more than the rule finds rather than less.
/// Example: `6037 9912 3456 7890` gives `6037 99** **** 7890`.
std::string MaskCardNumbers(std::string_view text);

/// An excerpt of `line` (its value, or a member's name or value as it stands in the line) masked
/// as MaskCardNumbers masks it, and also so that no digit shows that is hidden in the card
/// numbers of the line itself: an excerpt may hold fewer digits of a number than the line, and
/// masking it alone would show more than the line's first 6 and last 4. An excerpt whose digits
/// are neither the line's last nor its first shows none of them when the line holds a card number.
std::string MaskCardNumbersIn(std::string_view line, std::string_view excerpt);

/// What the card-number field shows for a reply line (decoded to valid UTF-8): the line's value
/// (LineValue), which keeps the line's last digits, masked by MaskCardNumbersIn.
std::string CardFieldText(std::string_view line);

/// `text` with every card number the rule finds concealed where it stands: its first 6 and last
/// 4 digits stay, the digits between become zeros of their own script but for one, chosen so
/// that the number passes or fails Luhn's check as before. The text keeps its length in bytes,
/// still holds a card number wherever it held one, and a reply line shows the same in the
/// card-number field (CardFieldText) as before. `concealed` counts the numbers.
std::string ConcealCardNumbers(std::string_view text, bool fills_card_field, int& concealed);

/// A request line with its card numbers concealed as ConcealCardNumbers conceals them, any run
/// of 13 to 19 digits counting: a request carries an amount and a PC id, neither of them that
/// long, and the trace masks any such run too.
std::string ConcealRequestCardNumbers(std::string_view request, int& concealed);

}  // namespace cardreader
