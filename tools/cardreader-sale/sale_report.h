#pragma once

// What cardreader-sale prints: one sale's reply, the summary of repeated sales, the reply
// check's findings, as text lines or as one JSON object. Pure functions, for testing.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "exchange/json_string.h"
#include "exchange/memory_panel.h"
#include "exchange/sale_exchange.h"
#include "inspection/reply_check.h"

namespace cardreader::sale {

/// How one sale ended, as the summary counts it.
enum class SaleOutcome { kGreen, kRed, kBlack, kFailed };

/// The failed outcome for an exchange that did not end with the service's close or whose
/// reply carried no return code; otherwise the status line's colour.
SaleOutcome OutcomeOf(ExchangeEnd end, Colour colour);

/// Whether the sale was approved: the device's success (green), or the bank's answer 0 (black
/// with a return code that the status rule reads as 0), as the status line shows either.
bool Approved(SaleOutcome outcome, const MemoryPanel& panel);

struct RoundTrips {
  double min_ms = 0, median_ms = 0, p99_ms = 0, max_ms = 0;
};

/// Nearest-rank percentiles (the p-th is the smallest time with at least p% of the times at or
/// below it). All zero for no times.
RoundTrips SummarizeRoundTrips(std::vector<double> times_ms);

struct RepeatSummary {
  std::size_t sales = 0;
  std::size_t green = 0, red = 0, black = 0, failed = 0;
  std::size_t with_findings = 0;  // counted only when the reply is checked
  RoundTrips round_trips;
};

/// The twelve "Key: value" lines, "Status: text (colour)" and "Approved: yes" or "no", values
/// made safe for a terminal.
std::string ReplyText(const MemoryPanel& panel, bool approved);

/// The counts and round-trip times of repeated sales, two lines.
std::string RepeatText(const RepeatSummary& summary);

/// The findings, one per line, or one line saying the reply is clean.
std::string FindingsText(const std::vector<Finding>& findings);

/// Which of the panel's fields a report shows, by Field; the two inputs are never shown.
using FieldSet = std::array<bool, kFieldCount>;
inline constexpr FieldSet kAllFields = [] {
  FieldSet all{};
  all.fill(true);
  return all;
}();

/// The fields whose keys the received reply named.
FieldSet KeysReceived(const ReceivedReply& reply);

/// The same as one JSON object on one line: the keys of `fields`, StatusMessage, StatusColour,
/// Approved and End (how the exchange ended); "Repeat" and "Findings" members when given.
std::string ReplyJson(const MemoryPanel& panel, bool approved, std::string_view end,
                      const FieldSet& fields, const RepeatSummary* summary,
                      const std::vector<Finding>* findings);

}  // namespace cardreader::sale
