/*
 * Turns outcome names into Outcome values and back, and writes the JSON reply to one request line.
 * ReplyFor asks RequestProblem first, so a request that cannot be served gets its own device
 * result whatever outcome was chosen. Silence, the delay and a late close leave no mark on the
 * reply's text. The functions work on their arguments and constant tables, and keep nothing
 * between calls.
 */
#include "outcome.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "exchange/json_string.h"
#include "exchange/response_panel.h"
#include "inspection/request_check.h"
#include "results/result_messages.h"

namespace cardreader::sim {

namespace {

// Read in both directions: ParseOutcome looks for the name, OutcomeName for the flaw. A flaw
// without a row here cannot be parsed and is named "approved".
constexpr std::array<std::pair<std::string_view, Outcome::Flaw>, 6> kFlawNames{{
    {"approved", Outcome::Flaw::kNone},
    {"no-blank", Outcome::Flaw::kNoBlank},
    {"commas-in-value", Outcome::Flaw::kCommasInValue},
    {"return-first", Outcome::Flaw::kReturnFirst},
    {"cut-last-line", Outcome::Flaw::kCutLastLine},
    {"late-close", Outcome::Flaw::kLateClose},
}};

// The request's PcID, when it carries one as a string.
std::string PcIdOf(const QByteArray& request) {
  const auto members = ReadRequestMembers(
      std::string_view(request.constData(), static_cast<std::size_t>(request.size())));
  const RequestMember* member = members ? FindMember(*members, "PcID") : nullptr;
  return member != nullptr && member->is_string ? member->value : std::string();
}

}  // namespace

int RequestProblem(const QByteArray& request) {
  const auto members = ReadRequestMembers(
      std::string_view(request.constData(), static_cast<std::size_t>(request.size())));
  if (!members) return kBadRequest;
  // A missing member and one that is not a string both read as empty text, so a ServiceCode
  // written as the number 1, without quotes, gives kBadRequest.
  const auto string_member = [&](std::string_view name) -> std::string {
    const RequestMember* member = FindMember(*members, name);
    return member != nullptr && member->is_string ? member->value : std::string();
  };
  if (string_member("ServiceCode") != "1") return kBadRequest;
  // Digits of any length: the amount is passed on as text, never read into a number.
  return IsWholeAmount(string_member("Amount")) ? 0 : kBadAmount;
}

std::optional<Outcome> ParseOutcome(std::string_view text) {
  for (const auto& [name, flaw] : kFlawNames) {
    if (text == name) {
      Outcome outcome;
      outcome.flaw = flaw;
      return outcome;
    }
  }
  if (text == "silent") return Outcome{Outcome::Kind::kSilent, 0, {}};
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view kind = text.substr(0, colon);
  const std::string_view digits = text.substr(colon + 1);
  int code = 0;
  // from_chars takes no leading blank or plus sign and stops at the first character that is not a
  // digit, so the check of `end` refuses "device:104x"; a number too large for an int comes back
  // as an error.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  // The two ranges do not overlap: "device:51" and "bank:104" are both refused, and so is
  // "bank:-1", which parses as a number.
  if (kind == "device" && code >= 100 && code <= 200) {
    return Outcome{Outcome::Kind::kDeviceResult, code, {}};
  }
  if (kind == "bank" && code >= 0 && code <= 99) {
    return Outcome{Outcome::Kind::kBankResponse, code, {}};
  }
  return std::nullopt;
}

// The name is rebuilt from the number, so "bank:05" comes back as "bank:5".
std::string OutcomeName(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::kDeviceResult:
      return "device:" + std::to_string(outcome.code);
    case Outcome::Kind::kBankResponse:
      return "bank:" + std::to_string(outcome.code);
    case Outcome::Kind::kSilent:
      return "silent";
    case Outcome::Kind::kApproved:
      break;
  }
  for (const auto& [name, flaw] : kFlawNames) {
    if (flaw == outcome.flaw) return std::string(name);
  }
  return "approved";
}

// The numbers follow from `request_id`: request 7 gets serial 100007, trace 200007 and a card
// ending in 1007. The remainder by 9000 keeps that ending at four digits, so request 9000 starts
// again at 1000.
QByteArray ReplyFor(const QByteArray& request, const Outcome& outcome, int request_id,
                    const QDateTime& now) {
  const std::string pc_id = PcIdOf(request);
  int reason = 0;
  int ret = kDeviceSuccess;
  if (const int problem = RequestProblem(request)) {
    reason = ret = problem;
  } else if (outcome.kind == Outcome::Kind::kDeviceResult) {
    reason = ret = outcome.code;
  } else if (outcome.kind == Outcome::Kind::kBankResponse) {
    // A bank's refusal is told by two different codes: "bank:51" gives the return code 51 beside
    // this fixed reason, while a device result stands in both.
    reason = kDeviceProcessingFailed;
    ret = outcome.code;
  }
  std::array<QString, kFieldCount> values;
  const auto set = [&values](Field field, QString value) {
    values[static_cast<std::size_t>(field)] = std::move(value);
  };
  set(Field::txtIDReq, QString::number(request_id));
  set(Field::txtSerialTransaction, QString::number(100000 + request_id));
  set(Field::txtTraceNumber, QString::number(200000 + request_id));
  set(Field::txtTerminalNo, "98765432");
  set(Field::txtTransactionDate, now.toString("yyyy/MM/dd"));
  set(Field::txtTransactionTime, now.toString("HH:mm:ss"));
  set(Field::txtPAN, "603799******" + QString::number(1000 + request_id % 9000));
  set(Field::txtBIN, "603799");
  set(Field::txtAccountNo,
      outcome.flaw == Outcome::Flaw::kCommasInValue ? "0101,234,567" : "0101234567");
  set(Field::txtReasonCode, QString::number(reason));
  set(Field::txtReturnCode, QString::number(ret));
  set(Field::txtPcId, QString::fromStdString(pc_id));

  // Only the order of the keys is changed; values are looked up by field below, so each stays with
  // its key after the swap.
  std::array<ReplyKey, kReplyFieldCount> order = kReplyKeys;
  if (outcome.flaw == Outcome::Flaw::kReturnFirst) {
    const auto at = [&order](Field field) {
      return std::find_if(order.begin(), order.end(),
                          [field](const ReplyKey& key) { return key.field == field; });
    };
    std::iter_swap(at(Field::txtReasonCode), at(Field::txtReturnCode));
  }
  const QByteArray colon = outcome.flaw == Outcome::Flaw::kNoBlank ? "\":" : "\": ";
  QByteArray out = "{\r\n";
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Values go through the JSON writer: a value taken from the request can never end its
    // string early or add a member.
    const QString& value = values[static_cast<std::size_t>(order[i].field)];
    out += "\"" + QByteArray::fromStdString(std::string(order[i].key)) + colon +
           QByteArray::fromStdString(JsonString(value.toStdString()));
    if (i + 1 < order.size()) {
      out += ",\r\n";
    } else if (outcome.flaw != Outcome::Flaw::kCutLastLine) {
      out += "\r\n";
    }
  }
  // With the last line cut, the brace follows the last value directly and no line end comes after
  // it.
  out += outcome.flaw == Outcome::Flaw::kCutLastLine ? "}" : "}\r\n";
  return out;
}

}  // namespace cardreader::sim
