#pragma once

// What the simulated terminal answers to one request, and the reply it writes for it. The
// outcomes' names, what each means and the hold of a late close stand here once; --help and the
// rules' messages are made from them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "received_request.h"

namespace cardreader::sim {

/// How long a late close holds the connection open after the reply: past the tool's read
/// timeout.
inline constexpr std::chrono::milliseconds kHoldOpen{6000};

/// The codes an outcome may send: device results and bank responses.
inline constexpr int kLowestDeviceResult = 100;
inline constexpr int kHighestDeviceResult = 200;
inline constexpr int kHighestBankResponse = 99;

/// What the simulated terminal answers.
struct Outcome {
  enum class Kind { kApproved, kDeviceResult, kBankResponse, kSilent };
  /// A mistake the service makes in writing an approved sale's reply, to show what the tool
  /// makes of it.
  enum class Flaw {
    kNone,
    kNoBlank,        // no blank after any colon
    kCommasInValue,  // the account number written with commas
    kReturnFirst,    // the return code before the reason code
    kCutLastLine,    // the last member and the closing brace without a line end
    kLateClose,      // the connection held open after the reply
  };
  Kind kind = Kind::kApproved;
  int code = 100;  // the device result or bank response sent
  std::chrono::milliseconds delay{0};
  Flaw flaw = Flaw::kNone;
  std::chrono::milliseconds hold_open = kHoldOpen;  // for a late close
};

/// Reads an outcome from its command-line form: `approved`, `device:104`, `bank:51`, `silent`,
/// or a flaw: `no-blank`, `commas-in-value`, `return-first`, `cut-last-line`, `late-close`.
std::optional<Outcome> ParseOutcome(std::string_view text);

/// The command-line form of `outcome` (its delay aside).
std::string OutcomeName(const Outcome& outcome);

/// Every outcome's form, as a message lists them: "approved, device:CODE, ...".
std::string OutcomeForms();

/// Every outcome's form with what it answers, for --help.
std::string OutcomeHelp();

/// The reply fields a rule fixes: a reply key and its value.
using FixedFields = std::vector<std::pair<std::string, std::string>>;

/// What a reply carries that its outcome does not decide.
struct ReplyStamp {
  std::uint64_t request_id = 1;  // ReqID, and the serial, trace and card numbers made from it
  std::string date;              // TransactionDate, yyyy/MM/dd
  std::string time;              // TransactionTime, HH:mm:ss
};

/// The reply to one request. A request the terminal cannot serve gets its device result (102 or
/// 104) in place of the outcome's codes. `fields` replace the values of their keys.
std::string ReplyFor(const ReceivedRequest& request, const Outcome& outcome,
                     const ReplyStamp& stamp, const FixedFields& fields = {});

}  // namespace cardreader::sim
