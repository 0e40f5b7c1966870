#pragma once

// The journal of requests: one JSON line per connection, saying what the client sent and what
// came of it, with card numbers concealed by the core's one card-number rule.

#include <QString>

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection_end.h"
#include "exchange/expected.h"
#include "inspection/reply_check.h"
#include "inspection/request_check.h"

namespace cardreader::sim {

/// The version of the journal line's members; a change that a reader would trip on raises it.
inline constexpr int kJournalSchema = 1;

/// What one connection brought.
struct JournalEntry {
  std::uint64_t connection = 0;           // 1 for the first connection of the run
  std::uint64_t scope = 1;                // the scope it is journalled in, 1 for the first
  std::string at;                         // when it came, UTC, ISO 8601 with milliseconds
  std::optional<std::uint64_t> request;   // its number in the run; none when no request came
  std::string received;                   // every byte the client sent, as it came
  std::optional<CheckedRequest> checked;  // with a request
  std::vector<bool> findings_expected;    // by the findings' place: those the rule expects
  std::string rule;                       // which rule answered; empty when none did
  std::string answer;       // what it answered: the device result 102 or 104 that the simulator
                            // gives a request it cannot serve, else the rule's answer
  std::string rule_answer;  // the rule's answer, when it is not what was answered
  long long delay_ms = 0;
  ConnectionEnd end = ConnectionEnd::kClientClosedBeforeRequest;
  bool stopped_sending_before_reply = false;  // the client ended its stream, and still waited

  // A connection relayed to a real service (--forward):
  std::string forwarded_to;          // the service's address; empty when the simulator answered
  std::optional<std::string> reply;  // every byte the service sent, card numbers concealed
  int reply_concealed_card_numbers = 0;
  std::string reply_end;  // how the tool reads the reply's end, in its words
  std::vector<Finding> reply_findings;
  std::string service_error;    // why the service could not be reached, when it could not
  std::string recording;        // the file the connection was recorded in, if it was
  std::string recording_error;  // why it could not be, if it could not
};

/// The entry as one line of JSON, without its line end. The bytes received stand as `received`
/// when they are UTF-8, else as `received_hex` with `received_as_text` beside; so does a relayed
/// reply, as `reply`.
std::string JournalLine(const JournalEntry& entry);

/// A line for what happened to the run rather than to a connection, such as "rules reloaded",
/// at `at` (as JournalEntry::at), with why when there is a reason.
std::string EventLine(const std::string& at, std::string_view event, std::string_view why);

/// One finding as standard error shows it, named by its request's number; one the rule
/// expected says so.
std::string FindingLine(std::uint64_t request, const RequestFinding& finding,
                        bool expected = false);

/// What the journal's last line sums up of the run.
struct RunSummary {
  std::uint64_t requests = 0;
  std::uint64_t with_findings = 0;
  std::uint64_t scopes = 1;
  std::vector<std::pair<std::string, std::uint64_t>> rule_counts;  // of the last scope
  std::vector<std::string> findings;                               // of the run
  int exit_status = 0;
  std::uint64_t messages_lost = 0;  // that standard error took nothing of at the end (if any)
};

/// The journal's last line, {"event": "summary", ...}, at `at`.
std::string SummaryLine(const std::string& at, const RunSummary& summary);

/// `value` with the card numbers in its texts concealed, as the journal conceals them.
nlohmann::json ConcealedJson(const nlohmann::json& value);

/// Where journal lines go: a file, opened for appending so that several simulators can share
/// one, or standard output for "-". Each line goes out whole in one write, ended by LF on every
/// system, and is in the file when Write returns; a line that does not go whole (a full disk)
/// is taken back, so that the file holds whole lines only.
class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();
  /// Why the file cannot be opened, when it cannot.
  Expected<void> Open(const QString& path);
  /// Writes one line of JSON as it is (without its line end), or says why it could not.
  Expected<void> WriteLine(const std::string& line);

 private:
#ifndef _WIN32
  /// Cuts off the `written` bytes of a line that did not go whole (a full disk).
  void TakeBackTornLine(off_t written);
#endif
  void* handle_ = nullptr;  // the system's file (Windows), unused elsewhere
  int descriptor_ = -1;     // the system's file descriptor (POSIX)
  bool standard_output_ = false;
};

}  // namespace cardreader::sim
