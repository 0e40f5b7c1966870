/*
 * Turns the result of a sale, or the totals of many, into printable text. OutcomeOf reduces the
 * exchange's end and the status colour to one outcome, Approved weighs that outcome with the
 * panel's return code, and the resulting flag is handed to ReplyText or ReplyJson, which print it
 * without working it out again. Both walk kReplyKeys, so text and JSON list the keys in the same
 * order. Nothing is kept between calls.
 */
#include "sale_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "exchange/counted_noun.h"
#include "exchange/reply_decoding.h"
#include "exchange/utf8.h"
#include "results/result_messages.h"

namespace cardreader::sale {

namespace {

// Three decimals, rounded: 12.3456 gives "12.346". The JSON report uses the result as a bare
// number, without quotes.
std::string Milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms);
  return text;
}

}  // namespace

SaleOutcome OutcomeOf(ExchangeEnd end, Colour colour) {
  // The colour counts only once the service has closed the connection; after any other end even a
  // green panel is a failed sale.
  if (end != ExchangeEnd::kServiceClosed) return SaleOutcome::kFailed;
  switch (colour) {
    case Colour::kGreen:
      return SaleOutcome::kGreen;
    case Colour::kRed:
      return SaleOutcome::kRed;
    case Colour::kBlack:
      return SaleOutcome::kBlack;
    case Colour::kWindowText:
      break;
  }
  return SaleOutcome::kFailed;
}

// Green needs no look at the return code, which is read for black alone; red and failed are not
// approved even with a code of 0.
bool Approved(SaleOutcome outcome, const MemoryPanel& panel) {
  return outcome == SaleOutcome::kGreen ||
         (outcome == SaleOutcome::kBlack && ParseCode(panel.Text(Field::txtReturnCode)) == 0);
}

// Takes its own copy of the times, because ranks need them sorted.
RoundTrips SummarizeRoundTrips(std::vector<double> times_ms) {
  if (times_ms.empty()) return {};
  std::sort(times_ms.begin(), times_ms.end());
  // The rank is rounded up and counted from 1. With five times, 50% gives 2.5, so the third, and
  // 99% gives 4.95, so the fifth, which is also the maximum.
  const auto rank = [&](double percent) {
    const auto at =
        static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(times_ms.size())));
    return times_ms[std::max<std::size_t>(at, 1) - 1];
  };
  return {times_ms.front(), rank(50), rank(99), times_ms.back()};
}

std::string ReplyText(const MemoryPanel& panel, bool approved) {
  std::string out;
  for (const ReplyKey& key : kReplyKeys) {
    out.append(key.key).append(": ");
    out += EscapedText(panel.Text(key.field), Escape::kControls) + "\n";
  }
  out += "Status: " + EscapedText(panel.StatusText(), Escape::kControls) + " (" +
         std::string(ColourName(panel.StatusColour())) + ")\n";
  out += approved ? "Approved: yes\n" : "Approved: no\n";
  return out;
}

std::string RepeatText(const RepeatSummary& summary) {
  std::string out = "Sales: " + std::to_string(summary.sales) + ", green " +
                    std::to_string(summary.green) + ", red " + std::to_string(summary.red) +
                    ", black " + std::to_string(summary.black) + ", failed " +
                    std::to_string(summary.failed) + "\n";
  const RoundTrips& t = summary.round_trips;
  out += "Round trip (ms): min " + Milliseconds(t.min_ms) + ", median " +
         Milliseconds(t.median_ms) + ", p99 " + Milliseconds(t.p99_ms) + ", max " +
         Milliseconds(t.max_ms) + "\n";
  return out;
}

std::string FindingsText(const std::vector<Finding>& findings) {
  if (findings.empty()) return "Check: the reply is clean\n";
  std::string out = "Check: " + Counted(findings.size(), "finding") + "\n";
  for (const Finding& finding : findings) {
    out += finding.line == 0 ? "  reply: " : "  line " + std::to_string(finding.line) + ": ";
    out += finding.text + "\n";
  }
  return out;
}

// One line may name several keys, and a key named again just sets its flag again; no lines leave
// every flag false.
FieldSet KeysReceived(const ReceivedReply& reply) {
  FieldSet named{};
  for (const std::string& line : reply.lines) {
    for (const ReplyKey& key : KeysNamedIn(DecodedLine(line))) {
      named[static_cast<std::size_t>(key.field)] = true;
    }
  }
  return named;
}

// A null `summary` or `findings` leaves its member out, whereas an empty `findings` still writes
// "Findings":[], which tells a checked reply from an unchecked one.
std::string ReplyJson(const MemoryPanel& panel, bool approved, std::string_view end,
                      const FieldSet& fields, const RepeatSummary* summary,
                      const std::vector<Finding>* findings) {
  std::string out = "{";
  for (const ReplyKey& key : kReplyKeys) {
    if (!fields[static_cast<std::size_t>(key.field)]) continue;
    out += JsonString(key.key) + ":" + JsonString(panel.Text(key.field)) + ",";
  }
  out += "\"StatusMessage\":" + JsonString(panel.StatusText()) + ",";
  out += "\"StatusColour\":" + JsonString(ColourName(panel.StatusColour())) + ",";
  out += std::string("\"Approved\":") + (approved ? "true" : "false") + ",";
  // End is written every time, so each member before it can close with a comma and each optional
  // one after it opens with a comma.
  out += "\"End\":" + JsonString(end);
  if (summary) {
    const RoundTrips& t = summary->round_trips;
    out += ",\"Repeat\":{\"sales\":" + std::to_string(summary->sales) +
           ",\"green\":" + std::to_string(summary->green) +
           ",\"red\":" + std::to_string(summary->red) +
           ",\"black\":" + std::to_string(summary->black) +
           ",\"failed\":" + std::to_string(summary->failed);
    // Left out without a check, where a 0 would read as no findings.
    if (findings) out += ",\"with_findings\":" + std::to_string(summary->with_findings);
    out += ",\"round_trip_ms\":{\"min\":" + Milliseconds(t.min_ms) +
           ",\"median\":" + Milliseconds(t.median_ms) + ",\"p99\":" + Milliseconds(t.p99_ms) +
           ",\"max\":" + Milliseconds(t.max_ms) + "}}";
  }
  if (findings) {
    out += ",\"Findings\":[";
    for (std::size_t i = 0; i < findings->size(); ++i) {
      const Finding& finding = (*findings)[i];
      out += (i > 0 ? ",{\"line\":" : "{\"line\":") + std::to_string(finding.line) +
             ",\"text\":" + JsonString(finding.text) + "}";
    }
    out += "]";
  }
  return out + "}\n";
}

}  // namespace cardreader::sale
