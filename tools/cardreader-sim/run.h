#pragma once

// The run: what every connection adds up to. It numbers the requests, keeps the rules in force
// and what has been done with them, checks each request once its connection hands in its
// finished journal entry, writes that entry, and gives the summary and the verdict. The
// connections carry bytes; what they amount to is decided here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer.h"
#include "journal.h"
#include "received_request.h"
#include "rules.h"

namespace cardreader::sim {

class Run {
 public:
  /// Answers by `rules`; none when every connection is relayed to the service on
  /// 127.0.0.1:`forward_port`.
  Run(std::optional<RuleBook> rules, std::uint16_t forward_port);

  /// Writes a line for each connection to `journal` (none: nowhere).
  void SetJournal(Journal* journal) { journal_ = journal; }
  /// Calls `failed`, with what failed and why, when a journal line or a recording cannot be
  /// written.
  void OnKeepFailed(std::function<void(const std::string&)> failed);
  /// Expects exactly `requests` requests: one beyond is answered and is a finding. Calls `done`
  /// once that many have come and every connection has ended.
  void ExpectRequests(std::uint64_t requests, std::function<void()> done);
  /// Calls `stop` when the run takes no more connections: the requests expected have ended, or
  /// the journal failed while sales were in flight.
  void OnStopTaking(std::function<void()> stop) { stop_taking_ = std::move(stop); }
  /// Answers the next requests by `rules`, their sequences and counts from the start.
  void SetRules(RuleBook rules);
  /// Writes a line to the journal for what happened to the run (see EventLine).
  void Note(std::string_view event, std::string_view why = {});

  bool Relays() const { return rules_ == nullptr; }
  std::uint16_t ForwardPort() const { return forward_port_; }

  /// A connection came: its number.
  std::uint64_t ConnectionOpened();
  /// A request came: its number.
  std::uint64_t RequestCame() { return ++requests_; }
  /// The answer to request `number`, as the rules in force say.
  Plan PlanFor(const ReceivedRequest& request, std::uint64_t number);

  /// Checks, counts and journals the finished entry of a connection still open.
  void Journalize(JournalEntry entry);
  /// A connection journalled before has ended: the run may be done.
  void ConnectionClosed(bool had_request);
  /// A relayed connection has ended with its finished entry, and the recording that could not
  /// be written if one could not.
  void RelayEnded(JournalEntry entry, std::optional<std::string> recording_failed);
  /// A journal line or a recording could not be written: the run ends with status 3, once the
  /// sales in flight between a till and its service have ended.
  void KeepFailed(const std::string& what);

  /// What the run found besides each request's findings: requests beyond or short of those
  /// expected, rules used more or less often than they must be, connections not relayed or
  /// that came back through a loop of relays.
  std::vector<std::string> RunFindings() const;
  /// Whether the run has a finding: in a request, or of the run.
  bool AnyFindings() const { return requests_with_findings_ > 0 || !RunFindings().empty(); }
  /// The summary of the run: requests, each rule's count, the findings of the run.
  std::vector<std::string> Summary() const;
  std::uint64_t RequestsEnded() const { return requests_ended_; }

 private:
  void WriteToJournal(const std::string& line);
  void EndIfDone();

  std::shared_ptr<const RuleBook> rules_;  // none when relaying
  std::uint16_t forward_port_ = 0;
  Tally tally_;
  Journal* journal_ = nullptr;
  std::function<void(const std::string&)> keep_failed_;
  std::function<void()> stop_taking_;
  std::uint64_t unreachable_ = 0;  // relayed connections that found no service
  std::string unreachable_why_;    // the system's words for the last of them
  std::uint64_t came_back_ = 0;    // relayed connections that came back from a loop of relays
  std::optional<std::string> failed_while_relaying_;  // what failed, until the relays have ended
  std::uint64_t expected_ = 0;
  std::function<void()> done_;
  bool ended_ = false;
  std::uint64_t connections_ = 0;
  std::uint64_t open_ = 0;
  std::uint64_t requests_ = 0;
  std::uint64_t requests_ended_ = 0;
  std::uint64_t requests_with_findings_ = 0;
};

}  // namespace cardreader::sim
