#pragma once

// The one rule for card data. Every place that shows, traces, quotes, checks or keeps a reply or
// a request finds card numbers through it, so no path can let through what another one masks.
//
// Digits are every character whose value is one digit: the decimal digits of every script
// (general category Nd), the other digits (superscript, circled, parenthesized, full stop
// digits and their kin) and the numbers whose value is one digit (Roman numerals one to nine,
// counting rods); a keycap digit is an ASCII digit and marks after it. A run is digits
// that only separators part, and a separator is every character but a letter (general category
// L) and three delimiters: a slash (dates), a colon (times) and a plus sign (telephone numbers,
// sums). So controls (NUL after each digit, as a wide-character number copied byte for byte),
// format characters, marks, blanks, symbols, punctuation, private use, surrogates and every byte
// that is not UTF-8 part no run. Letters ignored by default (the Hangul fillers) are separators,
// as nothing is seen of them. A code point the tables do not know (no character of their
// Unicode, a noncharacter) counts as a digit whose value is not known, as a script newer than
// the tables may write one there; so does a `?`, which the request line writes for each
// character it cannot carry, but a `?` stays as it is where digits are hidden.
// The classes are generated from the Unicode Character Database (scripts/unicode-tables.py).
// A JSON escape counts as the character it spells: `\u0036` is a 6, `\u0000` a separator; an
// escape of half a surrogate pair alone, which may be half of a digit's, a digit not known.
//
// A run of 13 digits or more may hold a card number of 13 to 19 digits anywhere in it, with
// any digits before and after. So whatever it holds, nothing shows of it but the run's first 6
// and last 4 digits: no card number in it can show more than its own first 6 and last 4.
// Where a run of digits is cut (a text cut short), its digits after the first 6 are hidden too.
//
// A text that may be in a wide encoding (it holds a control byte other than a line's end, or
// bytes that are not UTF-8) is read again as UTF-16 and UTF-32, in either byte order and from
// each byte a code unit may start on, so that a service on Windows that sends its wide strings
// as they are (a Persian 4 in UTF-16 is the bytes F4 06) carries no number through; there the
// digits are the decimal digits of every script.
//
// Not caught: a number spelled out in words, written with a letter, a slash, a colon or a plus
// sign between its digits, split over lines, or in a wide encoding with digits that are no
// decimal digits (superscript, circled).

#include <string>
#include <string_view>

namespace cardreader {

/// Which runs count as card numbers: any of 13 digits or more (in the card-number field, and
/// in text shown whole: traces, quotes), or only those of which 13 to 19 digits in a row pass
/// Luhn's check, as every card number's do (and a date, an amount or an id's seldom do).
enum class Numbers { kAnyRun, kPassingLuhn };

/// Whether a text ends where it ends (kWhole) or was cut short, so that its last run of digits
/// may go on in bytes that are not there (kCut).
enum class TextEnd { kWhole, kCut };

/// Whether `text` holds a card number: any run in the card-number field (`fills_card_field`),
/// elsewhere one that passes Luhn's check.
bool HoldsCardNumber(std::string_view text, bool fills_card_field);

/// `text` fit to show: every run of 13 digits or more keeps its first 6 and last 4 digits and
/// shows `*` for each digit between; separators stay. Used for traces and quoted input.
/// Example: `6037 9912 3456 7890` gives `6037 99** **** 7890`.
std::string MaskCardNumbers(std::string_view text, TextEnd end = TextEnd::kWhole);

/// An excerpt of `line` (its value, or a member's name or value as it stands in the line) masked
/// as the line's own `numbers` are, so that no digit shows that is hidden in the line itself:
/// an excerpt may hold fewer digits of a run than the line, and masking it alone would show more
/// than the line's first 6 and last 4. An excerpt whose digits are neither the line's last nor
/// its first shows none of them when the line holds a card number.
/// `line_end` says whether the line was cut short (kCut: a line too long, a connection that
/// ended in mid-line), so that its last run keeps its first 6 digits only there too.
std::string MaskCardNumbersIn(std::string_view line, std::string_view excerpt,
                              Numbers numbers = Numbers::kAnyRun,
                              TextEnd line_end = TextEnd::kWhole);

/// What a response field shows for a reply line (decoded to valid UTF-8): the line's value
/// (LineValue) masked by MaskCardNumbersIn, any run in the card-number field
/// (`card_field`), elsewhere runs that pass Luhn's check.
std::string FieldText(std::string_view line, bool card_field);

/// A text with its card numbers concealed, and how many runs were.
struct ConcealedText {
  std::string text;
  int count = 0;
};

/// `text` with every run that masking hides concealed where it stands: the first 6 and last 4
/// digits stay, the digits between become zeros of their own script but for as few as keep
/// Luhn's check of the run as it was (somewhere in it, or nowhere); a hidden digit of no script
/// (another digit, a code point the tables do not know) becomes a decimal digit as long in bytes,
/// or in escape, and a `?` stays. The text keeps its length in bytes and its runs, so every view
/// shows the same of it as before, and a check finds the same card numbers in it. The count is
/// of the runs. With `numbers` kPassingLuhn only the runs that pass Luhn's check are concealed,
/// for a text that keeps a till's own references.
ConcealedText ConcealCardNumbers(std::string_view text, TextEnd end = TextEnd::kWhole,
                                 Numbers numbers = Numbers::kAnyRun);

/// ConcealCardNumbers over bytes that came as a stream of lines: each line whole, and the bytes
/// after the last line end as `rest` says. A stream's rest is cut short however the stream
/// stopped (closed, reset, a limit, or still open), since a line without its end may go on in
/// bytes that never came: its last run keeps its first 6 digits only. kWhole is for a piece of
/// text whose card numbers were concealed before, as a whole.
ConcealedText ConcealCardNumbersByLine(std::string_view text, Numbers numbers = Numbers::kAnyRun,
                                       TextEnd rest = TextEnd::kCut);

}  // namespace cardreader
