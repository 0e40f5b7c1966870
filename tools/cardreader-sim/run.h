#pragma once

// The run: what every connection adds up to. It numbers the requests, keeps the rules in force
// and what the scope in force has done with them, checks each request once its connection hands
// in its finished journal entry, writes that entry, and gives the summary and the verdict. The
// connections carry bytes; what they amount to is decided here. A scope is the part of a run
// between two resets: its own tallies, per-till positions and requests.

#include <QDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer.h"
#include "journal.h"
#include "received_request.h"
#include "rules.h"
#include "run_control.h"

namespace cardreader::sim {

/// Where rules documents find their recordings, what answers when they name no default, and
/// why the recordings they name cannot be played (empty: they can).
struct RulesSource {
  QDir folder;
  Answer command_line;
  bool command_line_given = false;
  std::function<std::string(const std::vector<QString>& recordings)> refuse;
};

/// The most requests a scope keeps for those who ask for them, count them or wait for one, and
/// reports when they pass (one that fails is always reported): a CI resets between its test
/// cases long before.
inline constexpr std::size_t kMostKeptRequests = 10000;

/// The most bytes of journal text a scope keeps whole for GET /requests, so that no answer
/// holds up the sales for long: past it, each entry kept has its long texts cut and says
/// "cut": true; its request is still counted and matched whole.
inline constexpr std::size_t kMostKeptText = std::size_t{4} << 20;
/// What an entry kept past kMostKeptText keeps of each text.
inline constexpr std::size_t kMostCutText = 256;

class Run final : public RunControl {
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
  /// Calls `shut_down` when the admin interface ends the run: it concludes the run (reports,
  /// summary) and gives the status the process ends with.
  void OnShutdown(std::function<int()> shut_down) { shut_down_ = std::move(shut_down); }
  /// Where a rules document given whole (ReplaceRules) finds its recordings, and the rules
  /// document in force, as RulesInForce gives it.
  void SetRulesSource(RulesSource source, nlohmann::json document);
  /// Answers the next requests by `rules`, their sequences and counts from the start;
  /// `document` is what RulesInForce gives.
  void SetRules(RuleBook rules, nlohmann::json document = nullptr);
  /// Writes a line to the journal for what happened to the run (see EventLine).
  void Note(std::string_view event, std::string_view why = {});

  bool Relays() const { return rules_ == nullptr; }
  std::uint16_t ForwardPort() const { return forward_port_; }

  /// A connection came: its number.
  std::uint64_t ConnectionOpened();
  /// A request came: its number in the run.
  std::uint64_t RequestCame();
  /// A request came, to be answered: its number in the run and the answer the rules in force
  /// give it.
  std::pair<std::uint64_t, Plan> Answer(const ReceivedRequest& request);

  /// Checks, counts and journals the finished entry of a connection still open; `request` is
  /// the request line as read, `plan` what answered it.
  void Journalize(JournalEntry entry, const ReceivedRequest& request, const Plan* plan);
  /// A connection journalled before has ended: the run may be done.
  void ConnectionClosed(bool had_request);
  /// A relayed connection has ended with its finished entry, and the recording that could not
  /// be written if one could not.
  void RelayEnded(JournalEntry entry, const ReceivedRequest& request,
                  std::optional<std::string> recording_failed);
  /// A journal line or a recording could not be written: the run ends with status 3, once the
  /// sales in flight between a till and its service have ended.
  void KeepFailed(const std::string& what);

  /// What the run found besides each request's findings: requests beyond or short of those
  /// expected, rules used more or less often than they must be, connections not relayed or
  /// that came back through a loop of relays.
  std::vector<std::string> RunFindings() const;
  /// Whether the run has a finding: in a request, or of the run.
  bool AnyFindings() const { return requests_with_findings_ > 0 || !RunFindings().empty(); }
  /// The JUnit report could not be written: the run ends with status 3.
  void ReportFailed() { report_failed_ = true; }
  /// Answers every wait still pending as the scope's end does: the run ends.
  void EndWatches();
  /// The exit status the run ends with: 3 when a journal line, a recording or the report could
  /// not be written, 4 with findings, else 0.
  int ExitStatus() const;
  /// The summary of the run: requests, each rule's count, the findings of the run.
  std::vector<std::string> Summary() const;
  /// Writes the journal's last line, the summary entry.
  void JournalSummary();
  /// What standard error says when a signal ends the run: the requests that came, and the
  /// connections the end finds open.
  std::string StoppedFromOutside() const;
  /// What each scope left behind: every ended one, and the one in force as it stands.
  std::vector<ScopeReport> Reports() const;

  // The admin interface's (run_control.h).
  nlohmann::json EndScope() override;
  Expected<void> ReplaceRules(std::string_view rules_document) override;
  nlohmann::json RulesInForce() const override;
  nlohmann::json ScopeRequests() const override;
  Expected<std::size_t> CountMatching(const nlohmann::json& match) const override;
  Expected<std::uint64_t> WatchFor(const nlohmann::json& match, Watcher arrived) override;
  void StopWatching(std::uint64_t watch) override;
  nlohmann::json NearMisses() const override;
  nlohmann::json Verdict() const override;
  nlohmann::json Shutdown() override;

 private:
  /// A request of the scope, as the journal keeps it.
  struct Kept {
    ReceivedRequest request;
    std::uint64_t number_in_scope = 0;
    std::string line;                        // the journal line, concealed
    std::optional<std::string> near_misses;  // for a request that fell to the default answer
  };
  struct Scope {
    std::uint64_t number = 1;
    Tally tally;
    std::uint64_t requests = 0;         // that came in it, which "match" "request" counts
    std::vector<Kept> kept;             // the first kMostKeptRequests
    std::size_t kept_text = 0;          // bytes of their lines
    std::vector<std::string> findings;  // as standard error says them
    ScopeReport report;
  };
  struct Watch {
    RuleMatch match;
    Watcher arrived;
  };

  /// Holds the rule's expectations against the request's findings: marks those expected, and
  /// adds a finding for each one expected and missing.
  void HoldExpectations(JournalEntry& entry, const std::string& rule,
                        const FindingExpectation& expected) const;
  std::vector<std::string> MissedExpectations() const;
  ScopeReport CurrentReport() const;
  void WriteToJournal(const std::string& line);
  void EndIfDone();

  std::shared_ptr<const RuleBook> rules_;  // none when relaying
  nlohmann::json rules_document_;
  std::optional<RulesSource> rules_source_;
  std::uint16_t forward_port_ = 0;
  Scope scope_;
  std::vector<ScopeReport> ended_reports_;
  std::vector<std::string> ended_scope_findings_;  // the run findings of ended scopes
  std::map<std::uint64_t, Watch> watches_;
  std::uint64_t last_watch_ = 0;
  Journal* journal_ = nullptr;
  std::function<void(const std::string&)> keep_failed_;
  std::function<void()> stop_taking_;
  std::function<int()> shut_down_;
  bool kept_failed_ = false;
  bool report_failed_ = false;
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
