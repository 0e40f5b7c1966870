#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cardreader {

// Texts are UTF-8. Every function here is pure and total: it never throws and has an answer
// for any byte string, well-formed or not.

/// Removes from both ends every character whose code is 32 or less (blank, TAB, CR, LF and the
/// other control characters). DEL and everything above it stay.
std::string_view TrimControls(std::string_view text);

/// The value part of one reply line written as `"Key": value`.
///
/// Drops every double quote, trims, drops every comma, trims, then keeps what follows the first
/// colon less the one character right after it (the blank that the service writes there), and
/// trims again. Without a colon the first character is dropped instead. Counts characters, not
/// bytes, so a multi-byte character is never cut.
/// Example: `"ReqID": "123456",` gives `123456`.
std::string LineValue(std::string_view line);

/// The text without its commas and parentheses: `(1,024)` gives `1024`.
std::string CleanNumber(std::string_view text);

/// A signed 32-bit code from a field's text, 0 when the text is not a number.
///
/// The text is trimmed, then cleaned with `CleanNumber` (in that order, so a blank that stood
/// inside parentheses stays). Then: leading blanks (code 32 only) are skipped; an optional sign
/// directly precedes the number; `$`, `x`, `X`, `0x` or `0X` introduce hexadecimal digits, taken
/// as a 32-bit pattern (`$FFFFFFFF` is -1); otherwise ASCII decimal digits within the signed
/// 32-bit range. At least one digit, running to the end of the text.
/// Examples: `(1,024)` gives 1024, `0x64` gives 100, `12a` and `1 000` give 0.
std::int32_t ParseCode(std::string_view text);

/// The code that `text` spells by ParseCode's rules, or nothing when it breaks one of them:
/// ParseCode gives 0 then, as it does for a text that spells 0.
std::optional<std::int32_t> ReadCode(std::string_view text);

/// Whether `text` is written as a code by ParseCode's rules but needs more than its 32 bits, so
/// that ReadCode reads nothing of it where a text with one digit fewer would read.
bool SpellsCodeOutOfRange(std::string_view text);

}  // namespace cardreader
