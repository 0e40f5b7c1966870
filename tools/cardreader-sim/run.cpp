/*
 * Turns what connections hand in into numbered requests, findings, journal lines and a final
 * status. An answered request goes through Answer, Journalize and ConnectionClosed in that order;
 * a relayed connection ends in RelayEnded, which journalizes its entry itself. Both paths share
 * the open-connection count and the current scope, whose tally, kept requests and findings feed
 * the report, the verdict and the waits. EndScope copies out what must outlive the scope before
 * replacing it, while the run-wide counters carry on. A failed write goes to KeepFailed, which
 * settles the exit status at once but may hold back the callback until open relays have ended.
 */
#include "run.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <utility>

#include "exchange/counted_noun.h"
#include "exchange/line_connection.h"
#include "exchange/utf8.h"
#include "say.h"

namespace cardreader::sim {

namespace {

std::string ReplyDate() { return QDate::currentDate().toString("yyyy/MM/dd").toStdString(); }
std::string ReplyTime() { return QTime::currentTime().toString("HH:mm:ss").toStdString(); }
// UTC with milliseconds, for journal lines, unlike the local date and time that the replies carry.
std::string Now() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// A journal line as a JSON value, for those who ask for the scope's requests. Its texts are
// valid UTF-8 (bytes that are not stand in hexadecimal), so it always reads.
nlohmann::json KeptEntry(const std::string& line) {
  // Parsing with exceptions off gives a discarded value on bad input, so a line that is not JSON
  // comes back as a JSON string instead of throwing.
  nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
  return entry.is_discarded() ? nlohmann::json(ToValidUtf8(line)) : entry;
}

// `value` with every text past kMostCutText bytes cut there, between characters.
void CutTexts(nlohmann::json& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    if (text.size() <= kMostCutText) return;
    // Steps back while the byte at the cut is a UTF-8 continuation byte. If a three-byte character
    // fills bytes 254 to 256, the cut moves from 256 to 254 and the whole character goes. Reading
    // text[cut] is in range because shorter texts have returned already.
    std::size_t cut = kMostCutText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return;
  }
  if (!value.is_structured()) return;  // a primitive iterates as itself
  for (nlohmann::json& each : value) CutTexts(each);
}

// A journal line as a scope keeps it past kMostKeptText: its long texts cut, and said so.
std::string CutEntry(const std::string& line) {
  nlohmann::json entry = KeptEntry(line);
  CutTexts(entry);
  if (entry.is_object()) entry["cut"] = true;
  return entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Gives the near misses as concealed JSON text, which Run::NearMisses parses again when asked.
// Invalid UTF-8 is replaced, since dump would otherwise throw on it.
std::string NearMissJson(const std::vector<NearMiss>& misses) {
  nlohmann::json closest = nlohmann::json::array();
  for (const NearMiss& miss : misses) {
    nlohmann::json differences = nlohmann::json::array();
    for (const NearMiss::Difference& difference : miss.differences) {
      differences.push_back(
          {{"member", difference.member}, {"wanted", difference.wanted}, {"got", difference.got}});
    }
    closest.push_back({{"rule", miss.rule}, {"differences", std::move(differences)}});
  }
  return ConcealedJson(closest).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// A null rules_ is what marks a relaying run: Relays tests just that, so methods that dereference
// rules_ need a run that answers. The report's number is set by hand to agree with the scope's, as
// EndScope does for later scopes.
Run::Run(std::optional<RuleBook> rules, std::uint16_t forward_port)
    : rules_(rules ? std::make_shared<const RuleBook>(std::move(*rules)) : nullptr),
      forward_port_(forward_port) {
  scope_.report.number = 1;
}

void Run::OnKeepFailed(std::function<void(const std::string&)> failed) {
  keep_failed_ = std::move(failed);
}

// Zero requests stands for no expectation: EndIfDone then never fires, and no request counts as
// one too many.
void Run::ExpectRequests(std::uint64_t requests, std::function<void()> done) {
  expected_ = requests;
  done_ = std::move(done);
}

void Run::SetRulesSource(RulesSource source, nlohmann::json document) {
  rules_source_ = std::move(source);
  rules_document_ = std::move(document);
}

// The tally belongs to the old book's rules, so it starts afresh with the new book. The rest of
// the scope stays: its request numbers, kept requests and findings continue.
void Run::SetRules(RuleBook rules, nlohmann::json document) {
  rules_ = std::make_shared<const RuleBook>(std::move(rules));
  rules_document_ = std::move(document);
  scope_.tally = Tally{};
}

void Run::Note(std::string_view event, std::string_view why) {
  if (journal_ == nullptr) return;
  WriteToJournal(EventLine(Now(), event, why));
}

// Each call must be matched by one ConnectionClosed or RelayEnded. Otherwise open_ never returns
// to zero, and neither the end of the run nor a delayed relay failure is announced.
std::uint64_t Run::ConnectionOpened() {
  ++open_;
  return ++connections_;
}

// Both counters rise together, so requests_ minus scope_.requests is the number of requests that
// came in earlier scopes. Journalize relies on that difference.
std::uint64_t Run::RequestCame() {
  ++scope_.requests;
  return ++requests_;
}

std::pair<std::uint64_t, Plan> Run::Answer(const ReceivedRequest& request) {
  // The request is counted before the plan is made, because scope_.requests must already include
  // it: the first request of a scope is matched as number 1. The number in the reply is the run's,
  // not the scope's.
  const std::uint64_t number = RequestCame();
  return {number, PlanAnswer(request, scope_.requests, *rules_, scope_.tally,
                             {number, ReplyDate(), ReplyTime()})};
}

// Works in two steps: existing findings are marked as expected or not, then a finding is added for
// each expectation left unmet. If a rule expects "amount" and the request has a finding in
// "currency" only, the result is two findings, both unexpected, so both count as failures.
void Run::HoldExpectations(JournalEntry& entry, const std::string& rule,
                           const FindingExpectation& expected) const {
  std::vector<RequestFinding>& findings = entry.checked->findings;
  entry.findings_expected.assign(findings.size(), false);
  for (std::size_t i = 0; i < findings.size(); ++i) {
    entry.findings_expected[i] =
        expected.any || std::find(expected.members.begin(), expected.members.end(),
                                  findings[i].member) != expected.members.end();
  }
  // CurrentReport searches the scope's findings for this same wording to tell whether the
  // expectation failed. Change both texts together.
  const std::string by = "the rule \"" + rule + "\" expects a finding";
  if (expected.any && findings.empty()) {
    findings.push_back({1, "", by + ", and the request has none"});
  }
  for (const std::string& member : expected.members) {
    const bool found =
        std::any_of(findings.begin(), findings.end(),
                    [&member](const RequestFinding& f) { return f.member == member; });
    if (!found) {
      findings.push_back({1, member,
                          by + " in " + (member.empty() ? "the line itself" : member) +
                              ", and the request has none"});
    }
  }
  // The findings added above get false here, so a missing expected finding counts as a failure
  // itself.
  entry.findings_expected.resize(findings.size(), false);
}

// The order matters: findings are completed first, then said, then journalled, and only then is
// the request kept and offered to the waits. A connection without a request still has its reply
// findings counted and its line written, but nothing of it is kept. A null plan, as relays pass,
// means no rule expectations apply.
void Run::Journalize(JournalEntry entry, const ReceivedRequest& request, const Plan* plan) {
  entry.scope = scope_.number;
  std::vector<std::string> failures;  // the findings of the request that were not expected
  if (entry.request) {
    // The request line was read once, to answer it.
    entry.checked = CheckRequest(entry.received, request.members);
    if (entry.end == ConnectionEnd::kRequestTooLong) {
      // Its first bytes read as a cut line: that it has no line end and is no whole JSON
      // would send a reader looking for the wrong fault.
      entry.checked->findings = {
          {1, "",
           "the request is too long: no line end within " + std::to_string(kMaxLineBytes) +
               " bytes, the longest line a service reads; the simulator reset the connection"}};
    }
    if (plan != nullptr && plan->expect_findings) {
      HoldExpectations(entry, plan->rule, *plan->expect_findings);
    }
    // Added after HoldExpectations, so a rule that expects any finding cannot excuse a surplus
    // request. With 5 expected, number 6 gets this finding, and number 5 does not.
    if (expected_ > 0 && *entry.request > expected_) {
      entry.checked->findings.push_back({1, "",
                                         "an unexpected request: the run expects " +
                                             Counted(expected_, "request") + " (--requests " +
                                             std::to_string(expected_) + ")"});
    }
    // Brings the flags to the length of the findings, whether or not a rule set them; the loop
    // below indexes both lists together.
    entry.findings_expected.resize(entry.checked->findings.size(), false);
    for (std::size_t i = 0; i < entry.checked->findings.size(); ++i) {
      const std::string said =
          FindingLine(*entry.request, entry.checked->findings[i], entry.findings_expected[i]);
      Say(said);
      // Expected findings are said too, but only unexpected ones make the request fail.
      if (!entry.findings_expected[i]) failures.push_back(said);
    }
  }
  if (entry.end == ConnectionEnd::kCameBack) ++came_back_;
  if (!entry.service_error.empty()) {
    ++unreachable_;
    unreachable_why_ = entry.service_error;
  }
  const std::string who = entry.request ? "request " + std::to_string(*entry.request)
                                        : "connection " + std::to_string(entry.connection);
  for (const Finding& finding : entry.reply_findings) {
    const std::string said =
        who + ", reply line " + std::to_string(finding.line) + ": " + finding.text;
    Say(said);
    failures.push_back(said);
  }
  // Counts the entry once, however many failures it has.
  if (!failures.empty()) ++requests_with_findings_;
  const std::string line = JournalLine(entry);
  WriteToJournal(line);
  scope_.findings.insert(scope_.findings.end(), failures.begin(), failures.end());
  if (!entry.request) return;

  // Kept for the scope: its requests, near misses, report and those who wait for one.
  const std::uint64_t before = requests_ - scope_.requests;
  // With 7 requests in the run and 2 in this scope, 5 came before, so request 6 is number 1 here.
  // A request that came before a reset but finishes after it gets 0, as its number is not above
  // the earlier count.
  const std::uint64_t number_in_scope = *entry.request > before ? *entry.request - before : 0;
  const QDateTime came = QDateTime::fromString(QString::fromStdString(entry.at), Qt::ISODateWithMs);
  // Past the most kept, the report keeps the requests that failed.
  if (scope_.report.requests.size() < kMostKeptRequests || !failures.empty()) {
    // The last value is the time in seconds from the entry's own timestamp to now.
    scope_.report.requests.push_back(
        {who, entry.rule, failures,
         static_cast<double>(came.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0});
  }
  // Beyond the limit the waits below are not checked either, so a watcher is told only of requests
  // that are kept.
  if (scope_.kept.size() >= kMostKeptRequests) return;
  // The size is tested with this line included: 100 bytes short of the limit, a 300-byte line goes
  // through CutEntry. The cut line's own size is what gets added to the total.
  Kept kept{request, number_in_scope,
            scope_.kept_text + line.size() > kMostKeptText ? CutEntry(line) : line, std::nullopt};
  scope_.kept_text += kept.line.size();
  // Worked out now, against the rules that answered or have since come into force, so a later
  // change of rules leaves the stored text as it is. The sim:: prefix is needed because the member
  // function NearMisses hides the free one.
  if (plan != nullptr && plan->by_default && rules_ && !rules_->Rules().empty()) {
    kept.near_misses = NearMissJson(sim::NearMisses(*rules_, request, number_in_scope));
  }
  // Matching waits leave the map before any is called, so each is answered once and a callback may
  // add or stop waits without disturbing this loop. They are called after the request is stored,
  // so a callback that queries the scope finds it there.
  std::vector<Watcher> arrived;
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (Matches(it->second.match, kept.request, kept.number_in_scope)) {
      arrived.push_back(std::move(it->second.arrived));
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
  scope_.kept.push_back(std::move(kept));
  if (arrived.empty()) return;
  // Made from the full line, even when the kept copy was cut.
  const nlohmann::json arrival = KeptEntry(line);
  for (const Watcher& watcher : arrived) watcher(arrival);
}

// Journalize must have run for this connection before, since reaching the expected count here can
// end the run.
void Run::ConnectionClosed(bool had_request) {
  --open_;
  if (had_request) ++requests_ended_;
  EndIfDone();
}

void Run::RelayEnded(JournalEntry entry, const ReceivedRequest& request,
                     std::optional<std::string> recording_failed) {
  // Lowered before journalizing, so that a failed write inside Journalize sees only the other
  // relays as open. If this was the last one, the failure is passed on at once instead of being
  // held.
  --open_;
  // Read before the entry is moved away on the next line.
  const bool had_request = entry.request.has_value();
  Journalize(std::move(entry), request, nullptr);
  if (recording_failed) KeepFailed(*recording_failed);
  if (had_request) ++requests_ended_;
  // Delivers a failure held back while other relays were open. With open_ at zero, KeepFailed
  // takes its direct path to the callback.
  if (failed_while_relaying_ && open_ == 0) KeepFailed(*failed_while_relaying_);
  EndIfDone();
}

void Run::EndIfDone() {
  // All expected requests must have ended and no connection may be open, not even one that brought
  // no request. Setting ended_ before the callbacks keeps them from running twice if one leads
  // back here.
  if (expected_ > 0 && requests_ended_ >= expected_ && open_ == 0 && !ended_) {
    ended_ = true;
    if (stop_taking_) stop_taking_();
    if (done_) done_();
  }
}

void Run::WriteToJournal(const std::string& line) {
  if (journal_ == nullptr) return;
  if (Expected<void> written = journal_->WriteLine(line); !written) {
    KeepFailed("cannot write the journal: " + written.error());
  }
}

void Run::KeepFailed(const std::string& what) {
  // Set before either path, so ExitStatus gives 3 even while the callback is held back.
  kept_failed_ = true;
  if (Relays() && open_ > 0) {
    // Sales in flight between a till and its service end as they would have; no new one is
    // taken, and the run ends with the last of them.
    if (!failed_while_relaying_) {
      Say(what + "; the sales in flight end first");
      failed_while_relaying_ = what;
      if (stop_taking_) stop_taking_();
    }
    return;
  }
  if (keep_failed_) keep_failed_(what);
}

std::vector<std::string> Run::MissedExpectations() const {
  return rules_ ? UnmetCounts(*rules_, scope_.tally) : std::vector<std::string>{};
}

std::vector<std::string> Run::RunFindings() const {
  std::vector<std::string> findings;
  // With no expectation, expected_ is zero and this cannot hold. Surplus requests are not reported
  // here, as Journalize has given each its own finding.
  if (requests_ < expected_) {
    findings.push_back(Counted(requests_, "request") + " came: the run expects " +
                       std::to_string(expected_) + " (--requests " + std::to_string(expected_) +
                       ")");
  }
  // These already carry their scope's number, given by EndScope.
  findings.insert(findings.end(), ended_scope_findings_.begin(), ended_scope_findings_.end());
  // A run never reset says its counts as it always has; after a reset, each by its scope.
  const std::string scope =
      scope_.number > 1 ? "scope " + std::to_string(scope_.number) + ": " : "";
  for (const std::string& missed : MissedExpectations()) findings.push_back(scope + missed);
  if (came_back_ > 0) {
    findings.push_back(Counted(came_back_, "connection") +
                       " came back through a simulator that forwards to this one, and " +
                       (came_back_ == 1 ? "was" : "were") + " refused: 127.0.0.1:" +
                       std::to_string(forward_port_) + " relays to this simulator (a loop)");
  }
  if (unreachable_ > 0) {
    findings.push_back(
        Counted(unreachable_, "connection") + " could not be relayed: the service on 127.0.0.1:" +
        std::to_string(forward_port_) + " could not be reached (" + unreachable_why_ + ")");
  }
  return findings;
}

int Run::ExitStatus() const {
  // A failed write outranks findings: a run with both ends with 3, not 4.
  if (kept_failed_ || report_failed_) return 3;
  return AnyFindings() ? 4 : 0;
}

std::string Run::StoppedFromOutside() const {
  std::string line = "stopped from outside after " + Counted(requests_, "request");
  if (open_ > 0) {
    line += ", with " + Counted(open_, "connection") + " still open";
  }
  return line;
}

std::vector<std::string> Run::Summary() const {
  std::vector<std::string> lines;
  lines.push_back("summary: " + Counted(requests_, "request") + ", " +
                  std::to_string(requests_with_findings_) + " with findings");
  if (Relays()) {
    const std::string to = " relayed to 127.0.0.1:" + std::to_string(forward_port_);
    // Those that found no service are the finding below.
    lines.push_back(unreachable_ == 0 ? "every connection" + to
                                      : std::to_string(connections_ - unreachable_) + " of " +
                                            std::to_string(connections_) + " connections" + to);
  } else {
    if (scope_.number > 1) lines.push_back(std::to_string(scope_.number) + " scopes; the last:");
    // The tally is the current scope's alone, so after a reset these counts leave out earlier
    // scopes, while the request totals above cover the run.
    for (const auto& [rule, count] : RuleCounts(*rules_, scope_.tally)) {
      lines.push_back("rule \"" + rule + "\": used " + Counted(count, "time"));
    }
  }
  for (const std::string& finding : RunFindings()) lines.push_back("finding: " + finding);
  return lines;
}

void Run::JournalSummary() {
  // After a failed write no summary is attempted.
  if (journal_ == nullptr || kept_failed_) return;
  RunSummary summary;
  summary.requests = requests_;
  summary.with_findings = requests_with_findings_;
  summary.scopes = scope_.number;
  if (rules_) summary.rule_counts = RuleCounts(*rules_, scope_.tally);
  summary.findings = RunFindings();
  summary.exit_status = ExitStatus();
  summary.messages_lost = MessagesLost();
  WriteToJournal(SummaryLine(Now(), summary));
}

ScopeReport Run::CurrentReport() const {
  ScopeReport report = scope_.report;
  if (!rules_) return report;
  // The counts are read below by the rule's index, so RuleCounts must give one entry per rule, in
  // the order of Rules().
  const std::vector<std::pair<std::string, std::uint64_t>> counts =
      RuleCounts(*rules_, scope_.tally);
  const std::vector<Rule>& rules = rules_->Rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Rule& rule = rules[i];
    if (rule.times) {
      ScopeReport::Expectation times{
          rule.name, "used " + TimesText(*rule.times) + " " + NounFor(rule.times->to, "time"), {}};
      if (!rule.times->Contains(counts[i].second)) {
        times.failure = "the rule \"" + rule.name + "\" was used " +
                        Counted(counts[i].second, "time") + ": it must be used " +
                        TimesText(*rule.times);
      }
      report.expectations.push_back(std::move(times));
    }
    if (rule.expect_findings) {
      // Members "amount" and "" give "findings in amount, the line itself"; a rule without named
      // members gives just "findings".
      std::string expected = "findings";
      for (const std::string& member : rule.expect_findings->members) {
        expected += (expected == "findings" ? " in " : ", ") +
                    (member.empty() ? std::string("the line itself") : member);
      }
      ScopeReport::Expectation findings{rule.name, expected, {}};
      // Takes the first finding with the wording HoldExpectations uses. An expectation without
      // such a finding keeps an empty failure.
      const std::string lacking = "the rule \"" + rule.name + "\" expects a finding";
      for (const std::string& finding : scope_.findings) {
        if (finding.find(lacking) != std::string::npos) {
          findings.failure = finding;
          break;
        }
      }
      report.expectations.push_back(std::move(findings));
    }
  }
  return report;
}

std::vector<ScopeReport> Run::Reports() const {
  std::vector<ScopeReport> reports = ended_reports_;
  reports.push_back(CurrentReport());
  return reports;
}

// Judges the current scope, apart from run_exit_status, which covers the run. If scope 1 had a
// failed request and scope 2 has none, scope 2's verdict gives exit_status 0 and run_exit_status
// 4.
nlohmann::json Run::Verdict() const {
  const std::vector<std::string> missed = MissedExpectations();
  int status = 0;
  if (kept_failed_) {
    status = 3;
  } else if (!scope_.findings.empty() || !missed.empty()) {
    status = 4;
  }
  return ConcealedJson({{"scope", scope_.number},
                        {"findings", scope_.findings},
                        {"missed_expectations", missed},
                        {"exit_status", status},
                        {"run_exit_status", ExitStatus()}});
}

nlohmann::json Run::EndScope() {
  // The verdict, report and missed expectations all read the scope's tally and findings, so they
  // are taken before scope_ is replaced. Failed requests need no such copy, as
  // requests_with_findings_ counts across scopes.
  nlohmann::json verdict = Verdict();
  ended_reports_.push_back(CurrentReport());
  for (const std::string& missed : MissedExpectations()) {
    ended_scope_findings_.push_back("scope " + std::to_string(scope_.number) + ": " + missed);
  }
  const std::uint64_t ended = scope_.number;
  scope_ = Scope{};
  scope_.number = ended + 1;
  scope_.report.number = scope_.number;
  Note("scope " + std::to_string(scope_.number) + " begins");
  // Waits do not carry over into the new scope: each pending one is answered with no request.
  EndWatches();
  return verdict;
}

void Run::EndWatches() {
  // The waits are moved out first, so a callback that stops or adds one changes watches_ and not
  // the map being walked. The clear is needed because a moved-from map has no specified content.
  std::map<std::uint64_t, Watch> waiting = std::move(watches_);
  watches_.clear();
  for (auto& [number, watch] : waiting) watch.arrived(std::nullopt);
}

// Nothing changes until the document has been read and its recordings accepted, so on any error
// the old rules stay in force with their counts.
Expected<void> Run::ReplaceRules(std::string_view rules_document) {
  if (Relays()) {
    return Unexpected{"the simulator relays every connection (--forward): no rules answer"};
  }
  const RulesSource source = rules_source_.value_or(RulesSource{});
  const std::string bytes(rules_document);
  Expected<ReadBook> read = ReadRulesDocument(bytes, {source.folder, RecordingReach::kInsideFolder},
                                              source.command_line, source.command_line_given);
  if (!read) return Unexpected{read.error()};
  if (source.refuse) {
    if (const std::string why = source.refuse(read->recordings); !why.empty()) {
      return Unexpected{why};
    }
  }
  SetRules(std::move(read->rules), nlohmann::json::parse(bytes, nullptr, false));
  Note("rules replaced");
  return {};
}

nlohmann::json Run::RulesInForce() const {
  if (Relays()) return {{"forward", "127.0.0.1:" + std::to_string(forward_port_)}};
  if (!rules_document_.is_null() && !rules_document_.is_discarded()) {
    return ConcealedJson(rules_document_);
  }
  // Without a usable document, one is made up: no rules, and the first answer of the book's
  // fallback as the default. That fallback must hold at least one answer.
  return ConcealedJson({{"rules", nlohmann::json::array()},
                        {"default", {{"answer", rules_->Fallback().answers.front().name}}}});
}

// Entries come in the order they were journalled, which can differ from the order of their request
// numbers.
nlohmann::json Run::ScopeRequests() const {
  nlohmann::json requests = nlohmann::json::array();
  for (const Kept& kept : scope_.kept) requests.push_back(KeptEntry(kept.line));
  return requests;
}

Expected<std::size_t> Run::CountMatching(const nlohmann::json& match) const {
  Expected<RuleMatch> read = ReadMatch(match);
  if (!read) return Unexpected{read.error()};
  return static_cast<std::size_t>(std::count_if(
      scope_.kept.begin(), scope_.kept.end(),
      [&read](const Kept& kept) { return Matches(*read, kept.request, kept.number_in_scope); }));
}

// Looks through the kept requests first, so a wait set after its request came is still answered.
// In that case the callback runs before the number is returned, and the wait never enters the map.
Expected<std::uint64_t> Run::WatchFor(const nlohmann::json& match, Watcher arrived) {
  Expected<RuleMatch> read = ReadMatch(match);
  if (!read) return Unexpected{read.error()};
  const std::uint64_t watch = ++last_watch_;
  for (const Kept& kept : scope_.kept) {
    if (Matches(*read, kept.request, kept.number_in_scope)) {
      arrived(KeptEntry(kept.line));
      return watch;
    }
  }
  watches_.emplace(watch, Watch{std::move(*read), std::move(arrived)});
  return watch;
}

// Erasing an unknown number does nothing, so a wait already answered may be stopped as well.
void Run::StopWatching(std::uint64_t watch) { watches_.erase(watch); }

nlohmann::json Run::NearMisses() const {
  nlohmann::json misses = nlohmann::json::array();
  for (const Kept& kept : scope_.kept) {
    // Only requests answered by default, while the book had rules, carry near misses.
    if (!kept.near_misses) continue;
    const nlohmann::json entry = KeptEntry(kept.line);
    nlohmann::json miss = {{"request", entry.value("request", 0)},
                           {"closest", nlohmann::json::parse(*kept.near_misses)}};
    if (entry.is_object() && entry.contains("members")) miss["members"] = entry["members"];
    misses.push_back(std::move(miss));
  }
  return misses;
}

nlohmann::json Run::Shutdown() {
  // The callback runs first, so the verdict below includes what concluding the run changed. Its
  // status then replaces both statuses in the verdict, the scope's as well.
  const int status = shut_down_ ? shut_down_() : ExitStatus();
  nlohmann::json verdict = Verdict();
  verdict["exit_status"] = status;
  verdict["run_exit_status"] = status;
  return verdict;
}

}  // namespace cardreader::sim
