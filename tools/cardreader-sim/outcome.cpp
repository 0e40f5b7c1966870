#include "outcome.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "exchange/json_string.h"
#include "exchange/response_panel.h"
#include "results/result_messages.h"

namespace cardreader::sim {

namespace {

struct Form {
  std::string_view name;
  std::string_view meaning;  // "%" stands for the hold of a late close, in seconds
  Outcome::Kind kind;
  Outcome::Flaw flaw;
};

constexpr std::array<Form, 9> kForms{{
    {"approved", "reason 0, return code 100", Outcome::Kind::kApproved, Outcome::Flaw::kNone},
    {"device:CODE",
     "a device result 100-200, such as device:104 (bad amount) or device:124 (card not swiped)",
     Outcome::Kind::kDeviceResult, Outcome::Flaw::kNone},
    {"bank:CODE",
     "a bank response 0-99 sent with reason 109, such as bank:51 (insufficient funds) or "
     "bank:55 (wrong PIN)",
     Outcome::Kind::kBankResponse, Outcome::Flaw::kNone},
    {"silent", "never answers", Outcome::Kind::kSilent, Outcome::Flaw::kNone},
    {"no-blank", "an approved sale without the blank after each colon", Outcome::Kind::kApproved,
     Outcome::Flaw::kNoBlank},
    {"commas-in-value", "an approved sale with the account number written with commas",
     Outcome::Kind::kApproved, Outcome::Flaw::kCommasInValue},
    {"return-first", "an approved sale with ReturnCode before ReasonCode", Outcome::Kind::kApproved,
     Outcome::Flaw::kReturnFirst},
    {"cut-last-line", "an approved sale whose last line has no line end", Outcome::Kind::kApproved,
     Outcome::Flaw::kCutLastLine},
    {"late-close", "an approved sale, then the connection held open % s", Outcome::Kind::kApproved,
     Outcome::Flaw::kLateClose},
}};

std::string Meaning(const Form& form) {
  std::string text(form.meaning);
  if (const std::size_t at = text.find('%'); at != std::string::npos) {
    text.replace(
        at, 1, std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kHoldOpen).count()));
  }
  return text;
}

}  // namespace

std::optional<Outcome> ParseOutcome(std::string_view text) {
  for (const Form& form : kForms) {
    if (text == form.name) {
      Outcome outcome;
      outcome.kind = form.kind;
      outcome.flaw = form.flaw;
      if (form.kind == Outcome::Kind::kSilent) outcome.code = 0;
      return outcome;
    }
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view kind = text.substr(0, colon);
  const std::string_view digits = text.substr(colon + 1);
  int code = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  if (kind == "device" && code >= kLowestDeviceResult && code <= kHighestDeviceResult) {
    return Outcome{Outcome::Kind::kDeviceResult, code, {}};
  }
  if (kind == "bank" && code >= 0 && code <= kHighestBankResponse) {
    return Outcome{Outcome::Kind::kBankResponse, code, {}};
  }
  return std::nullopt;
}

std::string OutcomeName(const Outcome& outcome) {
  for (const Form& form : kForms) {
    if (form.kind != outcome.kind || form.flaw != outcome.flaw) continue;
    if (const std::size_t colon = form.name.find(':'); colon != std::string_view::npos) {
      return std::string(form.name.substr(0, colon + 1)) + std::to_string(outcome.code);
    }
    return std::string(form.name);
  }
  return "approved";
}

std::string OutcomeForms() {
  std::string names;
  for (const Form& form : kForms) names += (names.empty() ? "" : ", ") + std::string(form.name);
  return names;
}

std::string OutcomeHelp() {
  std::string help;
  for (const Form& form : kForms) {
    help += (help.empty() ? "" : "; ") + std::string(form.name) + " (" + Meaning(form) + ")";
  }
  return help;
}

std::string ReplyFor(const ReceivedRequest& request, const Outcome& outcome,
                     const ReplyStamp& stamp, const FixedFields& fields) {
  int reason = 0;
  int ret = kDeviceSuccess;
  if (request.problem != 0) {
    reason = ret = request.problem;
  } else if (outcome.kind == Outcome::Kind::kDeviceResult) {
    reason = ret = outcome.code;
  } else if (outcome.kind == Outcome::Kind::kBankResponse) {
    reason = kDeviceProcessingFailed;
    ret = outcome.code;
  }
  const std::uint64_t id = stamp.request_id;
  std::array<std::string, kFieldCount> values;
  const auto set = [&values](Field field, std::string value) {
    values[static_cast<std::size_t>(field)] = std::move(value);
  };
  set(Field::txtIDReq, std::to_string(id));
  set(Field::txtSerialTransaction, std::to_string(100000 + id));
  set(Field::txtTraceNumber, std::to_string(200000 + id));
  set(Field::txtTerminalNo, "98765432");
  set(Field::txtTransactionDate, stamp.date);
  set(Field::txtTransactionTime, stamp.time);
  set(Field::txtPAN, "603799******" + std::to_string(1000 + id % 9000));
  set(Field::txtBIN, "603799");
  set(Field::txtAccountNo,
      outcome.flaw == Outcome::Flaw::kCommasInValue ? "0101,234,567" : "0101234567");
  set(Field::txtReasonCode, std::to_string(reason));
  set(Field::txtReturnCode, std::to_string(ret));
  set(Field::txtPcId, request.Text("PcID").value_or(""));
  for (const auto& [key, value] : fields) {
    for (const ReplyKey& reply_key : kReplyKeys) {
      if (reply_key.key == key) set(reply_key.field, value);
    }
  }

  std::array<ReplyKey, kReplyFieldCount> order = kReplyKeys;
  if (outcome.flaw == Outcome::Flaw::kReturnFirst) {
    const auto at = [&order](Field field) {
      return std::find_if(order.begin(), order.end(),
                          [field](const ReplyKey& key) { return key.field == field; });
    };
    std::iter_swap(at(Field::txtReasonCode), at(Field::txtReturnCode));
  }
  const std::string colon = outcome.flaw == Outcome::Flaw::kNoBlank ? "\":" : "\": ";
  std::string out = "{\r\n";
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Values go through the JSON writer: a value taken from the request or a rule can never end
    // its string early or add a member.
    out += "\"" + std::string(order[i].key) + colon +
           JsonString(values[static_cast<std::size_t>(order[i].field)]);
    if (i + 1 < order.size()) {
      out += ",\r\n";
    } else if (outcome.flaw != Outcome::Flaw::kCutLastLine) {
      out += "\r\n";
    }
  }
  out += outcome.flaw == Outcome::Flaw::kCutLastLine ? "}" : "}\r\n";
  return out;
}

}  // namespace cardreader::sim
