#pragma once

// What the admin interface asks of a run, and what each scope of a run leaves for the JUnit
// report. The run implements RunControl and calls it on its own event loop only.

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

/// What the admin interface asks of a run; implemented by the run, called on its event loop.
class RunControl {
 public:
  virtual ~RunControl() = default;
  /// Starts a new scope; the verdict of the scope that ended.
  virtual nlohmann::json EndScope() = 0;
  /// Replaces the rules by those of `rules_document` (the schema of --rules), or keeps the old
  /// ones whole and says why.
  virtual Expected<void> ReplaceRules(std::string_view rules_document) = 0;
  virtual nlohmann::json RulesInForce() const = 0;
  /// The scope's journal entries, concealed as the journal is.
  virtual nlohmann::json ScopeRequests() const = 0;
  /// The scope's requests that `match` (the rules' match syntax) holds for, or why it is no match.
  virtual Expected<std::size_t> CountMatching(const nlohmann::json& match) const = 0;
  /// `arrived` is called once: with the first matching request of the scope (at once when one is
  /// already there), or with nullopt when the scope ends first. The caller owns the timeout and
  /// calls StopWatching when it gives up.
  using Watcher = std::function<void(std::optional<nlohmann::json> request)>;
  virtual Expected<std::uint64_t> WatchFor(const nlohmann::json& match, Watcher arrived) = 0;
  virtual void StopWatching(std::uint64_t watch) = 0;
  /// For each request of the scope that fell to the default answer, the rules that came closest.
  virtual nlohmann::json NearMisses() const = 0;
  /// {"findings": [...], "missed_expectations": [...], "exit_status": N}
  virtual nlohmann::json Verdict() const = 0;
  /// Ends the run as SIGTERM does.
  virtual void Shutdown() = 0;
};

/// What each ended scope (and the last one at the run's end) leaves behind, for --junit.
struct ScopeReport {
  struct Expectation {
    std::string rule;
    std::string expected;  // what the rule expected, in the journal's words
    std::optional<std::string> failure;
  };
  struct CheckedRequest {
    std::string name;  // "request 3", as the journal names it
    std::string rule;
    std::vector<std::string> failures;  // in the journal's words
    double seconds = 0;
  };
  std::size_t number = 0;  // 1, 2, ... in the order the scopes ran
  std::vector<Expectation> expectations;
  std::vector<CheckedRequest> requests;
};

}  // namespace cardreader::sim
