#include "run.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <utility>

#include "say.h"

namespace cardreader::sim {

namespace {

std::string ReplyDate() { return QDate::currentDate().toString("yyyy/MM/dd").toStdString(); }
std::string ReplyTime() { return QTime::currentTime().toString("HH:mm:ss").toStdString(); }

}  // namespace

Run::Run(std::optional<RuleBook> rules, std::uint16_t forward_port)
    : rules_(rules ? std::make_shared<const RuleBook>(std::move(*rules)) : nullptr),
      forward_port_(forward_port) {}

void Run::OnKeepFailed(std::function<void(const std::string&)> failed) {
  keep_failed_ = std::move(failed);
}

void Run::ExpectRequests(std::uint64_t requests, std::function<void()> done) {
  expected_ = requests;
  done_ = std::move(done);
}

void Run::SetRules(RuleBook rules) {
  rules_ = std::make_shared<const RuleBook>(std::move(rules));
  tally_ = Tally{};
}

void Run::Note(std::string_view event, std::string_view why) {
  if (journal_ == nullptr) return;
  const std::string at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
  WriteToJournal(EventLine(at, event, why));
}

std::uint64_t Run::ConnectionOpened() {
  ++open_;
  return ++connections_;
}

Plan Run::PlanFor(const ReceivedRequest& request, std::uint64_t number) {
  return PlanAnswer(request, number, *rules_, tally_, {0, ReplyDate(), ReplyTime()});
}

void Run::Journalize(JournalEntry entry) {
  if (entry.request) {
    entry.checked = CheckRequest(entry.received);
    if (expected_ > 0 && *entry.request > expected_) {
      entry.checked->findings.push_back({1, "",
                                         "an unexpected request: the run expects " +
                                             std::to_string(expected_) +
                                             (expected_ == 1 ? " request" : " requests") +
                                             " (--requests " + std::to_string(expected_) + ")"});
    }
    for (const RequestFinding& finding : entry.checked->findings) {
      Say(FindingLine(*entry.request, finding));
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
    Say(who + ", reply line " + std::to_string(finding.line) + ": " + finding.text);
  }
  if ((entry.checked && !entry.checked->findings.empty()) || !entry.reply_findings.empty()) {
    ++requests_with_findings_;
  }
  WriteToJournal(JournalLine(entry));
}

void Run::ConnectionClosed(bool had_request) {
  --open_;
  if (had_request) ++requests_ended_;
  EndIfDone();
}

void Run::RelayEnded(JournalEntry entry, std::optional<std::string> recording_failed) {
  --open_;
  const bool had_request = entry.request.has_value();
  Journalize(std::move(entry));
  if (recording_failed) KeepFailed(*recording_failed);
  if (had_request) ++requests_ended_;
  if (failed_while_relaying_ && open_ == 0) KeepFailed(*failed_while_relaying_);
  EndIfDone();
}

void Run::EndIfDone() {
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

std::vector<std::string> Run::RunFindings() const {
  std::vector<std::string> findings;
  if (requests_ < expected_) {
    findings.push_back(std::to_string(requests_) + (requests_ == 1 ? " request" : " requests") +
                       " came: the run expects " + std::to_string(expected_) + " (--requests " +
                       std::to_string(expected_) + ")");
  }
  if (rules_) {
    for (std::string& unmet : UnmetCounts(*rules_, tally_)) findings.push_back(std::move(unmet));
  }
  if (came_back_ > 0) {
    findings.push_back(std::to_string(came_back_) +
                       (came_back_ == 1 ? " connection came" : " connections came") +
                       " back through a simulator that forwards to this one, and " +
                       (came_back_ == 1 ? "was" : "were") + " refused: 127.0.0.1:" +
                       std::to_string(forward_port_) + " relays to this simulator (a loop)");
  }
  if (unreachable_ > 0) {
    findings.push_back(
        std::to_string(unreachable_) + (unreachable_ == 1 ? " connection" : " connections") +
        " could not be relayed: the service on 127.0.0.1:" + std::to_string(forward_port_) +
        " could not be reached (" + unreachable_why_ + ")");
  }
  return findings;
}

std::vector<std::string> Run::Summary() const {
  std::vector<std::string> lines;
  lines.push_back("summary: " + std::to_string(requests_) +
                  (requests_ == 1 ? " request, " : " requests, ") +
                  std::to_string(requests_with_findings_) + " with findings");
  if (Relays()) {
    lines.push_back("every connection relayed to 127.0.0.1:" + std::to_string(forward_port_));
  } else {
    for (const auto& [rule, count] : RuleCounts(*rules_, tally_)) {
      lines.push_back("rule \"" + rule + "\": used " + std::to_string(count) +
                      (count == 1 ? " time" : " times"));
    }
  }
  for (const std::string& finding : RunFindings()) lines.push_back("finding: " + finding);
  return lines;
}

}  // namespace cardreader::sim
