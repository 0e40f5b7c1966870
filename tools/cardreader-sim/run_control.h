#pragma once

// What the admin interface asks of a run, and what each scope of a run leaves behind for a
// report. Implemented by the run (run.h) and called on its event loop; every text it returns is
// concealed as the journal's are.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/expected.h"

namespace cardreader::sim {

class RunControl {
 public:
  virtual ~RunControl() = default;
  /// Ends the scope in force and starts a new one (tallies, per-till positions, "times" and
  /// "match" "request" counts, requests and findings): the ended scope's verdict.
  virtual nlohmann::json EndScope() = 0;
  /// Replaces the rules with a rules document (the schema of --rules), all or nothing: the old
  /// ones stay when it is refused, with the reason.
  virtual Expected<void> ReplaceRules(std::string_view rules_document) = 0;
  /// The rules in force, as a rules document.
  virtual nlohmann::json RulesInForce() const = 0;
  /// The scope's requests, as the journal keeps them.
  virtual nlohmann::json ScopeRequests() const = 0;
  /// How many of the scope's requests a match object (the rules' own syntax) matches.
  virtual Expected<std::size_t> CountMatching(const nlohmann::json& match) const = 0;
  /// Calls `arrived` once: with the first request of the scope that `match` matches (at once
  /// when one is there already), or with none when the scope ends first. The caller owns the
  /// timeout and calls StopWatching when it gives up.
  using Watcher = std::function<void(std::optional<nlohmann::json> request)>;
  virtual Expected<std::uint64_t> WatchFor(const nlohmann::json& match, Watcher arrived) = 0;
  virtual void StopWatching(std::uint64_t watch) = 0;
  /// For each request of the scope that fell to the default answer, the rules that came
  /// closest: which member differed and how.
  virtual nlohmann::json NearMisses() const = 0;
  /// The scope's verdict so far: {"scope", "findings", "missed_expectations", "exit_status",
  /// "run_exit_status"}: the status the scope's own findings give, and the one the run would
  /// end with now (findings of ended scopes, requests short of --requests, a failed write).
  virtual nlohmann::json Verdict() const = 0;
  /// Concludes the run as SIGTERM does (journal, report, summary): the verdict, both statuses
  /// the one the process ends with. The caller ends the process once it has answered.
  virtual nlohmann::json Shutdown() = 0;
};

/// What each ended scope (and the last one, at the run's end) leaves behind, for --junit.
struct ScopeReport {
  struct Expectation {
    std::string rule;
    std::string expected;                // "used 2 times", "findings in Amount"
    std::optional<std::string> failure;  // in the words of the finding
  };
  struct CheckedRequest {
    std::string name;  // "request 3"
    std::string rule;
    std::vector<std::string> failures;  // the findings, in the journal's words
    double seconds = 0;                 // from the connection to its journal entry
  };
  std::size_t number = 0;                 // 1, 2, ... in the order the scopes ran
  std::vector<Expectation> expectations;  // per rule expectation ("times", "expect_findings")
  std::vector<CheckedRequest> requests;   // per request checked
};

}  // namespace cardreader::sim
