#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cardreader {

/// One step of UTF-8 decoding: the code point at `offset` and the number of bytes it takes.
/// An invalid or truncated sequence is reported as `valid == false` with a length of one byte,
/// so a caller that walks a byte string always advances and never splits a valid character.
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

/// Decodes the character that starts at `offset` (which must be below `text.size()`).
Utf8Step DecodeUtf8At(std::string_view text, std::size_t offset);

/// Whether the bytes of `text` from `offset` to its end are the first bytes of a UTF-8 sequence
/// that the end of `text` cut: a text cut short may end inside a character.
bool EndsInsideUtf8Sequence(std::string_view text, std::size_t offset);

/// Appends the UTF-8 form of `code_point` to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

/// Returns `bytes` as valid UTF-8: every byte that does not belong to a well-formed sequence
/// becomes U+FFFD. Valid input comes back unchanged.
std::string ToValidUtf8(std::string_view bytes);

/// Characters that set the direction of the text around them: the bidirectional embeddings,
/// overrides and isolates (U+202A..U+202E, U+2066..U+2069) and the marks (U+200E, U+200F,
/// U+061C). Obeyed, they show a value's characters in another order than they came in.
bool IsDirectionControl(char32_t code_point);

/// Characters a terminal may obey rather than show: the C0 and C1 control characters, DEL, and
/// the direction controls.
bool IsTerminalControl(char32_t code_point);

/// A blank within a line, wherever a line is read for its text (a reply's members, the blank
/// lines of a reply file): JSON's whitespace within a line (the blank, the tab, and a CR as
/// editors leave them) and the Unicode spaces a writer may put there (no-break space and its
/// kin, the byte order mark). Card numbers have separators of their own.
bool IsBlankInALine(char32_t code_point);
/// How many bytes of such blanks `text` starts with.
std::size_t BlanksAtStart(std::string_view text);

enum class Escape {
  kControls,          // invalid UTF-8 bytes as \xNN, every IsTerminalControl character as \xNN
                      // (ASCII) or \uXXXX; other text, Persian included, stays readable
  kAllButAscii,       // every byte but printable ASCII, and the backslash doubled: byte-exact
  kDirectionControls  // only the direction controls, as \uXXXX, as kControls writes them: for
                      // a text view that obeys them but shows the other controls itself
};

/// `bytes` fit for a terminal, with what `how` names written as \xNN.
std::string EscapedText(std::string_view bytes, Escape how);

}  // namespace cardreader
