#pragma once

// The run as a till's CI sees it between its test cases: scopes, each from one POST /reset to
// the next, with the requests and findings of each kept, the waits on them, the near misses,
// the verdict, and what each scope leaves for the JUnit report. What the admin interface asks
// of the run (RunControl), on top of the run.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/expected.h"
#include "journal.h"
#include "received_request.h"
#include "rules.h"
#include "run.h"
#include "run_control.h"

namespace cardreader::sim {

class RunScopes final : public RunControl {
 public:
  /// Reads a rules document's bytes into rules, or says why they cannot be used.
  using RulesReader = std::function<Expected<ReadBook>(const std::string& document)>;

  /// Keeps every request `run` journals from now on. `rules_document` is the rules in force as
  /// a document; `shutdown` ends the run.
  RunScopes(Run& run, nlohmann::json rules_document, RulesReader read_rules,
            std::function<void()> shutdown);
  RunScopes(const RunScopes&) = delete;
  RunScopes& operator=(const RunScopes&) = delete;
  ~RunScopes() override;

  /// The rules file was read again: `document` is in force.
  void RulesReplaced(nlohmann::json document) { rules_document_ = std::move(document); }
  /// Whether a scope that has ended had a finding or a missed expectation.
  bool EndedScopeFailed() const { return ended_scope_failed_; }
  /// Each scope's report in the order they ran, the one still open last.
  std::vector<ScopeReport> Reports() const;

  nlohmann::json EndScope() override;
  Expected<void> ReplaceRules(std::string_view rules_document) override;
  nlohmann::json RulesInForce() const override { return rules_document_; }
  nlohmann::json ScopeRequests() const override;
  Expected<std::size_t> CountMatching(const nlohmann::json& match) const override;
  Expected<std::uint64_t> WatchFor(const nlohmann::json& match, Watcher arrived) override;
  void StopWatching(std::uint64_t watch) override { watches_.erase(watch); }
  nlohmann::json NearMisses() const override;
  nlohmann::json Verdict() const override;
  void Shutdown() override { shutdown_(); }

 private:
  /// A request of the scope, as the journal has it and as rules read it.
  struct Kept {
    nlohmann::json line;  // its journal entry
    ReceivedRequest request;
    std::uint64_t number = 0;           // in the run, as the journal numbers it
    std::uint64_t number_in_scope = 0;  // as rules match it
    std::string rule;
    bool by_default = false;
    std::vector<std::string> findings;  // in the journal's words
    double seconds = 0;                 // from its connection to its entry
  };
  struct Watch {
    RuleMatch match;
    Watcher arrived;
  };

  void Take(const JournalEntry& entry);
  ScopeReport ReportOfScope() const;

  Run& run_;
  nlohmann::json rules_document_;
  RulesReader read_rules_;
  std::function<void()> shutdown_;
  std::size_t scope_ = 1;
  std::vector<Kept> kept_;
  std::map<std::uint64_t, Watch> watches_;
  std::uint64_t last_watch_ = 0;
  std::vector<ScopeReport> ended_;
  bool ended_scope_failed_ = false;
};

}  // namespace cardreader::sim
