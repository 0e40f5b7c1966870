#include "sale_exchange.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "reply_decoding.h"
#include "results/result_messages.h"
#include "utf8.h"

namespace cardreader {

namespace {

// Every reply line is tested against every key in this order; a key counts anywhere in the
// line, case-sensitively.
constexpr std::array<ReplyKey, 12> kReplyKeys{{
    {"ReqID", Field::txtIDReq},
    {"SerialTransaction", Field::txtSerialTransaction},
    {"TraceNumber", Field::txtTraceNumber},
    {"TerminalNo", Field::txtTerminalNo},
    {"TransactionDate", Field::txtTransactionDate},
    {"TransactionTime", Field::txtTransactionTime},
    {"PAN", Field::txtPAN},
    {"BIN", Field::txtBIN},
    {"AccountNo", Field::txtAccountNo},
    {"ReasonCode", Field::txtReasonCode},
    {"ReturnCode", Field::txtReturnCode},
    {"PcID", Field::txtPcId},
}};

constexpr std::string_view kRequestHead = R"({"ServiceCode" :"1","Amount":")";
constexpr std::string_view kRequestTail = R"(","PayerId":"108","PcID":"1234","MerchantMsg":""} )";

// The ASCII digit for a Persian (U+06F0..) or Arabic-Indic (U+0660..) digit, or 0.
char AsciiDigitFor(char32_t code_point) {
  for (char32_t zero : {char32_t{0x06F0}, char32_t{0x0660}}) {
    if (code_point >= zero && code_point <= zero + 9)
      return static_cast<char>('0' + (code_point - zero));
  }
  return 0;
}

void AppendJsonStringCharacter(std::string& out, char32_t code_point) {
  if (code_point == '"' || code_point == '\\') {
    out += '\\';
    out += static_cast<char>(code_point);
  } else if (code_point < 0x20) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code_point));
    out += escaped;
  } else if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (const char digit = AsciiDigitFor(code_point)) {
    out += digit;
  } else {
    out += '?';
  }
}

void StoreReplyLine(ResponsePanel& panel, std::string_view line) {
  const std::string value = LineValue(line);
  for (const ReplyKey& key : kReplyKeys) {
    if (line.find(key.key) == std::string_view::npos) continue;
    panel.SetText(key.field, key.field == Field::txtPAN ? MaskCardNumbers(value) : value);
    if (key.field == Field::txtReturnCode) ShowResult(panel);
  }
}

ExchangeEnd EndOfRead(ReadStatus status) {
  switch (status) {
    case ReadStatus::kClosed:
      return ExchangeEnd::kServiceClosed;
    case ReadStatus::kTooLong:
      return ExchangeEnd::kLineTooLong;
    default:
      return ExchangeEnd::kConnectionBroken;
  }
}

ExchangeEnd Exchange(ResponsePanel& panel, LineConnection& connection,
                     const ExchangeLimits& limits) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limits.deadline;

  const std::uint16_t port = PortFromText(panel.Text(Field::Edt_Port));
  if (!connection.Connect(kServiceHost, port)) return ExchangeEnd::kConnectFailed;
  if (!connection.WriteLine(SaleRequestLine(panel.Text(Field::txtAmount)))) {
    return ExchangeEnd::kWriteFailed;
  }

  for (int pass = 0; pass <= limits.max_pass; ++pass) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return ExchangeEnd::kDeadline;
    connection.SetReadTimeout(std::min(limits.read_timeout, left));

    const ReadResult read = connection.ReadLine();
    if (read.status == ReadStatus::kTimedOut) continue;  // an empty line changes nothing
    if (read.status != ReadStatus::kLine) return EndOfRead(read.status);
    StoreReplyLine(panel, TrimControls(ToValidUtf8(read.bytes)));
  }
  return ExchangeEnd::kPassLimit;
}

}  // namespace

std::span<const ReplyKey> ReplyKeys() { return kReplyKeys; }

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
  }
  return {};
}

std::uint16_t PortFromText(std::string_view text) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(ParseCode(text)));
}

std::string SaleRequestLine(std::string_view amount) {
  std::string line(kRequestHead);
  for (std::size_t offset = 0; offset < amount.size();) {
    const Utf8Step step = DecodeUtf8At(amount, offset);
    AppendJsonStringCharacter(line, step.valid ? step.code_point : U'?');
    offset += step.length;
  }
  line += kRequestTail;
  return line;
}

std::string MaskedPan(std::string_view value) {
  const bool all_digits =
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!all_digits || value.size() < 13 || value.size() > 19) return std::string(value);
  std::string masked(value);
  std::fill(masked.begin() + 6, masked.end() - 4, '*');
  return masked;
}

std::string MaskCardNumbers(std::string_view text) {
  const auto is_digit = [&text](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t run_end = at;
    while (run_end < text.size() && is_digit(run_end)) ++run_end;
    if (run_end == at) {
      out += text[at++];
    } else {
      out += MaskedPan(text.substr(at, run_end - at));
      at = run_end;
    }
  }
  return out;
}

ExchangeEnd RunSaleExchange(ResponsePanel& panel, LineConnection& connection,
                            const ExchangeLimits& limits) {
  try {
    return Exchange(panel, connection, limits);
  } catch (const std::exception&) {
    // A failure inside the panel or the connection ends the exchange like a broken line.
    return ExchangeEnd::kConnectionBroken;
  }
}

}  // namespace cardreader
