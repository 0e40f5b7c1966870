#pragma once

// The sale exchange, the heart of the tool.
//
// A click on the send button reads the amount and port from the response panel (the command line
// hands them over directly), opens a
// LineConnection to the card-reader service on 127.0.0.1, writes one sale request line and
// reads reply lines until the service closes the connection. Every reply line that carries one
// of twelve keys stores its LineValue in that key's field of the panel; storing the return
// code runs ShowResult, which sets the status line. Any failure ends the exchange silently:
// what the reply has written stays, nothing else changes. The first field a reply writes empties
// the status text first, colour kept, so an earlier verdict never stands beside new values,
// neither while the reply runs nor after it ended without a return code. The panel (window or
// memory) and the connection (QtNetwork or a test double) are interfaces, so this core holds no
// toolkit code.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "line_connection.h"
#include "response_panel.h"
#include "sale_request.h"

namespace cardreader {

/// The tool's bound on the reading loop's passes (ExchangeLimits::max_pass).
inline constexpr int kMaxPass = 5000;
/// The most lines an exchange reads: one a pass, while the pass counter is at most kMaxPass.
inline constexpr std::size_t kMostLinesRead = kMaxPass + 1;

/// Bounds of one exchange, timed on its connection's clock (LineConnection::Now). The defaults
/// are the tool's; tests lower them.
struct ExchangeLimits {
  /// Bound on each line read; a read that runs out counts as an empty line.
  std::chrono::milliseconds read_timeout = kReadTimeout;
  /// The reading loop runs while its pass counter is at most this.
  int max_pass = kMaxPass;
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
  kPanelFailed,  // the panel could not be read or written
};

/// A reply line as the exchange reads it: invalid UTF-8 replaced, control characters trimmed.
std::string DecodedLine(std::string_view bytes);

/// Reply keys, at most one of each, in table order.
class ReplyKeyList {
 public:
  void push_back(const ReplyKey& key) { keys_[size_++] = key; }
  const ReplyKey* begin() const { return keys_.data(); }
  const ReplyKey* end() const { return keys_.data() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const ReplyKey& operator[](std::size_t i) const { return keys_[i]; }
  bool Contains(Field field) const {
    for (const ReplyKey& key : *this) {
      if (key.field == field) return true;
    }
    return false;
  }

 private:
  std::array<ReplyKey, kReplyFieldCount> keys_{};
  std::size_t size_ = 0;
};

/// The reply keys a decoded line names, in the order the exchange stores them: a key counts
/// anywhere in the line, case-sensitively, and every key named gets the line's one value.
ReplyKeyList KeysNamedIn(std::string_view line);

/// Stores one decoded reply line in `panel` as the exchange does: the line's value in the field
/// of every key it names (the card-number field masked), the status rule right after the return
/// code. False when the panel failed.
bool StoreReplyLine(ResponsePanel& panel, std::string_view line);

/// A short English description of how an exchange ended, for the command line.
std::string_view Describe(ExchangeEnd end);
/// The same, followed by the error that ended the exchange where one did (its control
/// characters escaped), so that the reason reaches whoever reads the description.
std::string Describe(ExchangeEnd end, std::string_view error);

/// Runs one sale exchange for `inputs` over `connection`, showing the reply on `panel`. Never
/// throws; returns how it ended. The status text is emptied right before the reply's first field
/// is written. An error that ended it (the connection or the panel failed) leaves its own words
/// in `error`, where given.
ExchangeEnd RunSaleExchange(ResponsePanel& panel, LineConnection& connection,
                            const SaleInputs& inputs, const ExchangeLimits& limits = {},
                            std::string* error = nullptr);

/// The same, as the send button runs it: the port and the amount read from the panel's
/// Edt_Port and txtAmount.
ExchangeEnd RunSaleExchange(ResponsePanel& panel, LineConnection& connection,
                            const ExchangeLimits& limits = {}, std::string* error = nullptr);

}  // namespace cardreader
