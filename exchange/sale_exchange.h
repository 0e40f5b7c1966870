#pragma once

// The sale exchange, the heart of the tool.
//
// A click on the send button reads the amount and port from the response panel, opens a
// LineConnection to the card-reader service on 127.0.0.1, writes one sale request line and
// reads reply lines until the service closes the connection. Every reply line that carries one
// of twelve keys stores its LineValue in that key's field of the panel; storing the return
// code runs ShowResult, which sets the status line. Any failure ends the exchange silently:
// what the reply has written stays, nothing else changes. The panel (window or memory) and the
// connection (QtNetwork or a test double) are interfaces, so this core holds no toolkit code.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "line_connection.h"
#include "response_panel.h"

namespace cardreader {

/// The only host the tool ever talks to.
inline constexpr std::string_view kServiceHost = "127.0.0.1";

/// A reply key and the field that its lines fill.
struct ReplyKey {
  std::string_view key;
  Field field;
};

/// The twelve reply keys, in the order every reply line is tested against them.
std::span<const ReplyKey> ReplyKeys();

/// Bounds of one exchange. The defaults are the tool's; tests lower them.
struct ExchangeLimits {
  /// Bound on each line read; a read that runs out counts as an empty line.
  std::chrono::milliseconds read_timeout{5000};
  /// The reading loop runs while its pass counter is at most this, so 5001 passes at most.
  int max_pass = 5000;
  /// The whole exchange ends this long after it started, whatever the service does.
  std::chrono::milliseconds deadline{std::chrono::seconds(300)};
};

enum class ExchangeEnd {
  kServiceClosed,  // the normal end
  kConnectFailed,
  kWriteFailed,
  kConnectionBroken,
  kLineTooLong,
  kPassLimit,
  kDeadline,
};

/// A short English description of how an exchange ended, for the command line.
std::string_view Describe(ExchangeEnd end);

/// The 16-bit port typed in `Edt_Port`: the low 16 bits of its code, so -1 is 65535.
std::uint16_t PortFromText(std::string_view text);

/// The sale request line (without its CR LF) for the amount typed in `txtAmount`.
///
/// The amount goes between the quotes of the Amount member as typed, with three safeguards:
/// `"`, `\` and control characters are JSON-escaped, so no typed text can add or change a
/// member; Persian and Arabic-Indic digits become ASCII digits; any other non-ASCII character
/// becomes `?`, because the line is 7-bit ASCII.
std::string SaleRequestLine(std::string_view amount);

/// A card number as it may be shown: 13 to 19 ASCII digits keep their first 6 and last 4 and
/// show `*` between; any other text is returned unchanged.
std::string MaskedPan(std::string_view value);

/// `text` with every run of 13 to 19 ASCII digits masked as MaskedPan masks a card number. The
/// card-number field always shows its value through this.
std::string MaskCardNumbers(std::string_view text);

/// Runs one sale exchange on `panel` over `connection`. Never throws; returns how it ended.
ExchangeEnd RunSaleExchange(ResponsePanel& panel, LineConnection& connection,
                            const ExchangeLimits& limits = {});

}  // namespace cardreader
