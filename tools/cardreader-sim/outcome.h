#pragma once

// What the simulated terminal answers to one request, and the reply it writes for it.

#include <QByteArray>
#include <QDateTime>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace cardreader::sim {

/// The device results for requests the terminal cannot serve.
inline constexpr int kBadRequest = 102;
inline constexpr int kBadAmount = 104;
/// How long a late close holds the connection open: past the tool's read timeout.
inline constexpr std::chrono::milliseconds kLateCloseHold{6000};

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
  std::chrono::milliseconds hold_open = kLateCloseHold;  // a late close's hold; tests lower it
};

/// Reads an outcome from its command-line form: `approved`, `device:104`, `bank:51`, `silent`,
/// or a flaw: `no-blank`, `commas-in-value`, `return-first`, `cut-last-line`, `late-close`.
std::optional<Outcome> ParseOutcome(std::string_view text);

/// The command-line form of `outcome` (its delay aside).
std::string OutcomeName(const Outcome& outcome);

/// The device result the terminal gives a request line it cannot serve, whatever the outcome:
/// 102 (bad request) when it is not the sale request, 104 (bad amount) when its amount is not
/// ASCII digits above 0; 0 for a sale it serves.
int RequestProblem(const QByteArray& request);

/// The reply to one request line (without its line end). A request that is not the sale
/// request gets device result 102 (bad request), one with no valid amount 104.
QByteArray ReplyFor(const QByteArray& request, const Outcome& outcome, int request_id,
                    const QDateTime& now);

}  // namespace cardreader::sim
