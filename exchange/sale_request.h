#pragma once

// What a sale sends, and where: the request line built from the typed amount, and the port
// read from the typed port text. The host is always the loopback address.

#include <cstdint>
#include <string>
#include <string_view>

namespace cardreader {

/// What a sale sends: the port it dials on kServiceHost and the amount as typed.
struct SaleInputs {
  std::uint16_t port;
  std::string amount;
};

/// What the amount and port fields hold when the window opens, and what the command-line
/// programs take when not told otherwise.
inline constexpr std::string_view kDefaultAmount = "1000";
inline constexpr std::uint16_t kDefaultPort = 1024;

/// The only host the tool ever talks to.
inline constexpr std::string_view kServiceHost = "127.0.0.1";

/// A typed port text with what a Persian keyboard types in a number written in ASCII: its
/// Persian and Arabic-Indic digits as ASCII digits, the Persian thousands separator (U+066C) and
/// the Arabic comma (U+060C) as a comma; every other byte as typed.
std::string PortTextInAscii(std::string_view text);

/// The code a typed port text reads as: `ParseCode` of its `PortTextInAscii`.
std::int32_t PortCode(std::string_view text);

/// The 16-bit port typed in `Edt_Port`: the low 16 bits of its `PortCode`, so -1 is 65535.
std::uint16_t PortFromText(std::string_view text);

/// The sale request line (without its CR LF) for the amount typed in `txtAmount`.
///
/// The amount goes between the quotes of the Amount member as typed, with three safeguards:
/// `"`, `\` and control characters are JSON-escaped, so no typed text can add or change a
/// member; Persian and Arabic-Indic digits become ASCII digits; any other non-ASCII character
/// becomes `?`, because the line is 7-bit ASCII.
std::string SaleRequestLine(std::string_view amount);

}  // namespace cardreader
