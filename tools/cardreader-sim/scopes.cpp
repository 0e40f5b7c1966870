/*
 * Keeps a record of each request the run journals during the current scope and answers the admin
 * interface from those records: counts, waits, near misses and the verdict. Take adds the records,
 * called by the run for each journal entry, and it also wakes the watches that a new request
 * satisfies. EndScope turns the records into a verdict and a stored report, then empties them and
 * has the run start its next scope. Requests are matched by their number within the scope but
 * reported under their number in the run.
 */
#include "scopes.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace cardreader::sim {

using nlohmann::json;

namespace {

// The request line of what a client sent: up to its first line end, which a request never holds.
ReceivedRequest RequestOf(const std::string& received) {
  // Without an LF, find gives npos and substr takes everything received, so a request that was cut
  // short is still read.
  std::string line = received.substr(0, received.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ReadReceivedRequest(std::move(line));
}

// A member's condition as a rules file writes it.
json ConditionJson(const TextMatch& match) {
  // The first condition that is set wins, in this order; a member without one gives null.
  if (match.exactly) return *match.exactly;
  if (match.regex) return json{{"regex", match.regex->pattern().toStdString()}};
  if (match.ends_with) return json{{"ends_with", *match.ends_with}};
  if (match.range) return json{{"from", match.range->from}, {"to", match.range->to}};
  return nullptr;
}

// Where `match` fails for `request`: each condition that does not hold, with what it asks and
// what the request has.
json Differences(const RuleMatch& match, const ReceivedRequest& request, std::uint64_t number) {
  // `number` is the request's number within the scope, the one a "request" range counts by.
  json differences = json::array();
  if (match.request && !match.request->Contains(number)) {
    differences.push_back({{"member", "request"},
                           {"wanted", {{"from", match.request->from}, {"to", match.request->to}}},
                           {"received", number}});
  }
  for (std::size_t i = 0; i < kMatchMembers.size(); ++i) {
    const std::optional<TextMatch>& condition = match.members[i];
    const std::optional<std::string> text = request.Text(kMatchMembers[i].second);
    // A member the rule sets no condition on cannot differ. One the request lacks still goes to
    // Holds as an empty optional, and is reported with "received" null if the condition fails.
    if (!condition || condition->Holds(text)) continue;
    differences.push_back({{"member", std::string(kMatchMembers[i].first)},
                           {"wanted", ConditionJson(*condition)},
                           {"received", text ? json(*text) : json(nullptr)}});
  }
  return differences;
}

}  // namespace

RunScopes::RunScopes(Run& run, json rules_document, RulesReader read_rules,
                     std::function<void()> shutdown)
    : run_(run),
      rules_document_(std::move(rules_document)),
      read_rules_(std::move(read_rules)),
      shutdown_(std::move(shutdown)) {
  // The callback holds `this`, so the destructor must take it back, and the run has to outlive
  // this object.
  run_.OnEntry([this](const JournalEntry& entry) { Take(entry); });
}

RunScopes::~RunScopes() { run_.OnEntry({}); }

void RunScopes::Take(const JournalEntry& entry) {
  // Entries that carry no request number are not kept, so they count in no verdict or report.
  if (!entry.request) return;
  Kept kept;
  // Parsed without exceptions: a line that is not JSON would give a discarded value instead of
  // throwing into the run.
  kept.line = json::parse(JournalLine(entry), nullptr, false);
  kept.request = RequestOf(entry.received);
  kept.number = *entry.request;
  kept.number_in_scope = run_.NumberInScope(*entry.request);
  kept.rule = entry.rule;
  // Settled now, against the rules that answered the request; replacing the rules later does not
  // change it. Without rules nothing counts as a default answer.
  kept.by_default = run_.Rules() != nullptr && entry.rule == run_.Rules()->Fallback().name;
  if (entry.checked) {
    for (const RequestFinding& finding : entry.checked->findings) {
      kept.findings.push_back(FindingLine(*entry.request, finding));
    }
  }
  for (const Finding& finding : entry.reply_findings) {
    kept.findings.push_back("request " + std::to_string(*entry.request) + ", reply line " +
                            std::to_string(finding.line) + ": " + finding.text);
  }
  const QDateTime came = QDateTime::fromString(QString::fromStdString(entry.at), Qt::ISODateWithMs);
  if (came.isValid()) {
    // The clock may have been set back since the connection came, hence the floor of 0. A
    // difference of 1250 ms gives 1.25; a time that cannot be read leaves 0.
    kept.seconds =
        static_cast<double>(std::max<qint64>(0, came.msecsTo(QDateTime::currentDateTimeUtc()))) /
        1000.0;
  }
  kept_.push_back(std::move(kept));
  const Kept& taken = kept_.back();
  // Answered once each: a watch is done with before its client hears of the request.
  for (auto watch = watches_.begin(); watch != watches_.end();) {
    if (MatchHolds(watch->second.match, taken.request, taken.number_in_scope)) {
      // The callback is moved out because erase destroys the watch that holds it. Erase also gives
      // the next position, so the walk goes on, and a StopWatching for this number from inside the
      // callback finds nothing to remove.
      Watcher arrived = std::move(watch->second.arrived);
      watch = watches_.erase(watch);
      arrived(taken.line);
    } else {
      ++watch;
    }
  }
}

json RunScopes::EndScope() {
  // Verdict and report both read the kept requests and the run's counts, so they are taken before
  // either is reset.
  json verdict = Verdict();
  ended_.push_back(ReportOfScope());
  if (verdict["exit_status"] != 0) ended_scope_failed_ = true;
  // Moved out so that the waiting clients are told only once the new scope stands: a callback that
  // starts another watch adds it to the new scope, not to the map being walked. The clear that
  // follows is needed because a moved-from map need not be empty.
  std::map<std::uint64_t, Watch> ended = std::move(watches_);
  watches_.clear();
  kept_.clear();
  run_.StartScope();
  ++scope_;
  run_.Note("scope started", "scope " + std::to_string(scope_));
  for (auto& [number, watch] : ended) watch.arrived(std::nullopt);
  return verdict;
}

Expected<void> RunScopes::ReplaceRules(std::string_view rules_document) {
  if (run_.Relays()) {
    return Unexpected{"the simulator relays every connection (--forward): it answers by no rules"};
  }
  const std::string bytes(rules_document);
  Expected<ReadBook> book = read_rules_(bytes);
  // Returning here, before anything is assigned, keeps the old document and the old rules together
  // when the new ones are refused.
  if (!book) return Unexpected{book.error()};
  rules_document_ = json::parse(bytes, nullptr, false);
  run_.SetRules(std::move(book->rules));
  run_.Note("rules replaced");
  return {};
}

json RunScopes::ScopeRequests() const {
  json requests = json::array();
  for (const Kept& kept : kept_) requests.push_back(kept.line);
  return requests;
}

Expected<std::size_t> RunScopes::CountMatching(const json& match) const {
  Expected<RuleMatch> read = ReadMatch(match);
  // A match object that cannot be read is an error, which keeps it apart from a count of 0.
  if (!read) return Unexpected{read.error()};
  return static_cast<std::size_t>(std::count_if(kept_.begin(), kept_.end(), [&](const Kept& kept) {
    return MatchHolds(*read, kept.request, kept.number_in_scope);
  }));
}

Expected<std::uint64_t> RunScopes::WatchFor(const json& match, Watcher arrived) {
  Expected<RuleMatch> read = ReadMatch(match);
  if (!read) return Unexpected{read.error()};
  const std::uint64_t watch = ++last_watch_;
  // Walked oldest first, so the earliest match is the one handed over. `arrived` then runs before
  // the caller has the watch's number; nothing is stored, and a later StopWatching with that
  // number does nothing.
  for (const Kept& kept : kept_) {
    if (MatchHolds(*read, kept.request, kept.number_in_scope)) {
      arrived(kept.line);
      return watch;
    }
  }
  watches_.emplace(watch, Watch{std::move(*read), std::move(arrived)});
  return watch;
}

json RunScopes::NearMisses() const {
  json misses = json::array();
  // These are the rules in force now. After a replacement, a request that fell to the old default
  // is compared with the new rules, and one of them may then show no differences.
  const RuleBook* rules = run_.Rules();
  if (rules == nullptr) return misses;
  for (const Kept& kept : kept_) {
    if (!kept.by_default) continue;
    // The rules that came closest: those with the fewest conditions that did not hold.
    json closest = json::array();
    std::size_t fewest = SIZE_MAX;
    for (const Rule& rule : rules->Rules()) {
      // Keeps every rule that ties for the fewest. With 2, 1, 1 and 3 differences, the first rule
      // is listed, the second empties the list and takes its place, the third joins it and the
      // fourth is skipped. The size is read before the differences are moved away.
      json differences = Differences(rule.match, kept.request, kept.number_in_scope);
      if (differences.size() > fewest) continue;
      if (differences.size() < fewest) closest = json::array();
      fewest = differences.size();
      closest.push_back({{"rule", rule.name}, {"differences", std::move(differences)}});
    }
    misses.push_back({{"request", kept.number}, {"closest", std::move(closest)}});
  }
  return misses;
}

json RunScopes::Verdict() const {
  json findings = json::array();
  for (const Kept& kept : kept_) {
    for (const std::string& finding : kept.findings) findings.push_back(finding);
  }
  json missed = json::array();
  // A run without rules has no counts to miss, so only findings can fail it.
  if (const RuleBook* rules = run_.Rules()) {
    for (const std::string& unmet : UnmetCounts(*rules, run_.Counts())) missed.push_back(unmet);
  }
  // Worked out before the two arrays are moved into the result. One finding or one missed count is
  // enough for status 4.
  const bool failed = !findings.empty() || !missed.empty();
  return {{"scope", scope_},
          {"requests", kept_.size()},
          {"findings", std::move(findings)},
          {"missed_expectations", std::move(missed)},
          {"exit_status", failed ? 4 : 0}};
}

ScopeReport RunScopes::ReportOfScope() const {
  ScopeReport report;
  report.number = scope_;
  if (const RuleBook* rules = run_.Rules()) {
    // The counts stand in the order of the rules, so one index serves both.
    const auto counts = RuleCounts(*rules, run_.Counts());
    for (std::size_t i = 0; i < rules->Rules().size(); ++i) {
      const std::optional<NumberRange>& times = rules->Rules()[i].times;
      if (!times) continue;
      const std::uint64_t used = counts[i].second;
      ScopeReport::Expectation expectation{counts[i].first, "times " + TimesText(*times),
                                           std::nullopt};
      // The failure stays unset while the count is in range. Otherwise it reads "used 0 times" or
      // "used 1 time".
      if (!times->Contains(used)) {
        expectation.failure = "used " + std::to_string(used) + (used == 1 ? " time" : " times");
      }
      report.expectations.push_back(std::move(expectation));
    }
  }
  for (const Kept& kept : kept_) {
    report.requests.push_back(
        {"request " + std::to_string(kept.number), kept.rule, kept.findings, kept.seconds});
  }
  return report;
}

std::vector<ScopeReport> RunScopes::Reports() const {
  // The open scope is reported from a fresh reading and not stored, so this can be called at any
  // time. After two EndScope calls it gives three reports.
  std::vector<ScopeReport> reports = ended_;
  reports.push_back(ReportOfScope());
  return reports;
}

}  // namespace cardreader::sim
