#include "sale_exchange.h"

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>

#include "card_number.h"
#include "expected.h"
#include "reply_decoding.h"
#include "sale_request.h"
#include "show_result.h"
#include "utf8.h"

namespace cardreader {

namespace {

// Runs `use_panel` on the panel. A panel reports its failure by throwing; its reason is caught
// here, at the panel's edge, so that the exchange ends with kPanelFailed and the panel's own words
// where a failure of the connection would end it as broken.
template <typename PanelUse>
auto OnPanel(PanelUse use_panel) {
  using Value = decltype(use_panel());
  try {
    if constexpr (std::is_void_v<Value>) {
      use_panel();
      return Expected<void>{};
    } else {
      return Expected<Value>{use_panel()};
    }
  } catch (const std::exception& error) {
    return Expected<Value>{Unexpected{error.what()}};
  }
}

// What StoreReplyLine does, a failure of the panel thrown by the panel.
void StoreLine(ResponsePanel& panel, std::string_view line) {
  const ReplyKeyList keys = KeysNamedIn(line);
  if (keys.empty()) return;
  for (const ReplyKey& key : keys) {
    panel.SetText(key.field, FieldText(line, key.field == Field::txtPAN));
    if (key.field == Field::txtReturnCode) ShowResult(panel);
  }
}

ExchangeEnd EndOfRead(ReadStatus status) {
  switch (status) {
    case ReadStatus::kClosed:
      return ExchangeEnd::kServiceClosed;
    case ReadStatus::kTooLong:
      return ExchangeEnd::kLineTooLong;
    case ReadStatus::kBroken:
    case ReadStatus::kLine:  // not an end: the loop reads on and never asks
    case ReadStatus::kTimedOut:
      break;
  }
  return ExchangeEnd::kConnectionBroken;
}

struct EndOfExchange {
  ExchangeEnd end;
  std::string error;  // the panel's reason, where it failed
};

EndOfExchange Exchange(ResponsePanel& panel, LineConnection& connection, const SaleInputs& inputs,
                       const ExchangeLimits& limits) {
  const LineConnection::Time deadline = connection.Now() + limits.deadline;
  if (!connection.Connect(kServiceHost, inputs.port)) return {ExchangeEnd::kConnectFailed, {}};
  if (!connection.WriteLine(SaleRequestLine(inputs.amount))) {
    return {ExchangeEnd::kWriteFailed, {}};
  }

  for (int pass = 0; pass <= limits.max_pass; ++pass) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - connection.Now());
    if (left <= std::chrono::milliseconds::zero()) return {ExchangeEnd::kDeadline, {}};
    connection.SetReadTimeout(std::min(limits.read_timeout, left));

    const ReadResult read = connection.ReadLine();
    if (read.status == ReadStatus::kTimedOut) continue;  // an empty line changes nothing
    if (read.status != ReadStatus::kLine) return {EndOfRead(read.status), {}};
    const Expected<void> stored =
        OnPanel([&panel, &read] { StoreLine(panel, DecodedLine(read.bytes)); });
    if (!stored) return {ExchangeEnd::kPanelFailed, stored.error()};
  }
  return {ExchangeEnd::kPassLimit, {}};
}

/// Passes every call through to the panel, and empties the status text, colour kept, right
/// before the reply's first field: an earlier sale's verdict beside this reply's values would
/// report an outcome this sale does not have yet, or never gets.
class WatchedPanel final : public ResponsePanel {
 public:
  explicit WatchedPanel(ResponsePanel& inner) : inner_(inner) {}

  std::string Text(Field field) const override { return inner_.Text(field); }
  void SetText(Field field, std::string_view text) override {
    if (!field_written_) inner_.SetStatusText({});
    field_written_ = true;
    inner_.SetText(field, text);
  }
  void SetStatusText(std::string_view text) override { inner_.SetStatusText(text); }
  void SetStatusColour(Colour colour) override { inner_.SetStatusColour(colour); }

 private:
  ResponsePanel& inner_;
  bool field_written_ = false;
};

}  // namespace

bool StoreReplyLine(ResponsePanel& panel, std::string_view line) {
  return OnPanel([&panel, line] { StoreLine(panel, line); }).has_value();
}

std::string DecodedLine(std::string_view bytes) {
  std::string line = ToValidUtf8(bytes);
  const std::string_view trimmed = TrimControls(line);
  const auto front = static_cast<std::size_t>(trimmed.data() - line.data());
  line.erase(front + trimmed.size());
  line.erase(0, front);
  return line;
}

ReplyKeyList KeysNamedIn(std::string_view line) {
  ReplyKeyList keys;
  for (const ReplyKey& key : kReplyKeys) {
    if (line.find(key.key) != std::string_view::npos) keys.push_back(key);
  }
  return keys;
}

std::string_view Describe(ExchangeEnd end) {
  switch (end) {
    case ExchangeEnd::kServiceClosed:
      return "the service closed the connection";
    case ExchangeEnd::kConnectFailed:
      return "could not connect to the service";
    case ExchangeEnd::kWriteFailed:
      return "could not send the request";
    case ExchangeEnd::kConnectionBroken:
      return "the connection broke";
    case ExchangeEnd::kLineTooLong:
      return "a reply line was too long";
    case ExchangeEnd::kPassLimit:
      return "the reply did not end within the line limit";
    case ExchangeEnd::kDeadline:
      return "the reply did not end in time";
    case ExchangeEnd::kPanelFailed:
      return "the response panel could not be read or written";
  }
  return {};
}

std::string Describe(ExchangeEnd end, std::string_view error) {
  std::string described(Describe(end));
  if (!error.empty()) described += ": " + EscapedText(error, Escape::kControls);
  return described;
}

ExchangeEnd RunSaleExchange(ResponsePanel& panel, LineConnection& connection,
                            const SaleInputs& inputs, const ExchangeLimits& limits,
                            std::string* error) {
  WatchedPanel watched(panel);
  EndOfExchange ended{ExchangeEnd::kConnectionBroken, {}};
  try {
    ended = Exchange(watched, connection, inputs, limits);
  } catch (const std::exception& failure) {
    // The panel's failures are told apart where it is used; what a connection throws is its
    // library's, and ends the exchange as broken.
    ended.error = failure.what();
  }
  if (error) *error = std::move(ended.error);
  return ended.end;
}

ExchangeEnd RunSaleExchange(ResponsePanel& panel, LineConnection& connection,
                            const ExchangeLimits& limits, std::string* error) {
  Expected<SaleInputs> inputs = OnPanel([&panel] {
    return SaleInputs{PortFromText(panel.Text(Field::Edt_Port)), panel.Text(Field::txtAmount)};
  });
  if (!inputs) {
    if (error) *error = inputs.error();
    return ExchangeEnd::kPanelFailed;
  }
  return RunSaleExchange(panel, connection, *inputs, limits, error);
}

}  // namespace cardreader
