#include "journal.h"

#include <cstdio>

#include "exchange/card_number.h"
#include "exchange/hex.h"
#include "exchange/json_string.h"
#include "exchange/utf8.h"

namespace cardreader::sim {

namespace {

// Text from the client, with its card numbers concealed as in a recording's request.
std::string Concealed(std::string_view text, int& concealed) {
  return ConcealCardNumbers(text, concealed);
}

std::string Member(std::string_view name, std::string_view json) {
  return "," + JsonString(name) + ":" + std::string(json);
}

}  // namespace

std::string JournalLine(const JournalEntry& entry) {
  int concealed = 0;
  std::string line = "{\"connection\":" + std::to_string(entry.connection);
  line += Member("at", JsonString(entry.at));
  if (entry.request) line += Member("request", std::to_string(*entry.request));
  const std::string received = Concealed(entry.received, concealed);
  if (ToValidUtf8(received) == received) {
    line += Member("received", JsonString(received, JsonLineEnds::kShort));
  } else {
    line += Member("received_hex", JsonString(Hex(received)));
    line += Member("received_as_text", JsonString(EscapedText(received, Escape::kControls)));
  }
  if (entry.checked && entry.checked->members) {
    std::string members;
    for (const RequestMember& member : *entry.checked->members) {
      // A name given twice keeps its last value, as a JSON reader does; a finding says so.
      if (FindMember(*entry.checked->members, member.name) != &member) continue;
      members += (members.empty() ? "" : ",") +
                 JsonString(ToValidUtf8(Concealed(member.name, concealed))) + ":" +
                 JsonString(Concealed(member.value, concealed));
    }
    line += Member("members", "{" + members + "}");
  }
  if (!entry.rule.empty()) {
    line += Member("rule", JsonString(entry.rule));
    line += Member("answer", JsonString(entry.answer));
    if (!entry.rule_answer.empty()) line += Member("rule_answer", JsonString(entry.rule_answer));
    line += Member("delay_ms", std::to_string(entry.delay_ms));
  }
  line += Member("end", JsonString(entry.end));
  line +=
      Member("stopped_sending_before_reply", entry.stopped_sending_before_reply ? "true" : "false");
  if (entry.checked) {
    std::string findings;
    for (const RequestFinding& finding : entry.checked->findings) {
      findings += std::string(findings.empty() ? "" : ",") +
                  "{\"line\":" + std::to_string(finding.line) +
                  Member("member", JsonString(Concealed(finding.member, concealed))) +
                  Member("text", JsonString(Concealed(finding.text, concealed))) + "}";
    }
    line += Member("findings", "[" + findings + "]");
  }
  if (concealed > 0) line += Member("concealed_card_numbers", std::to_string(concealed));
  return line + "}";
}

std::string FindingLine(std::uint64_t request, const RequestFinding& finding) {
  int concealed = 0;
  return "request " + std::to_string(request) + ", line " + std::to_string(finding.line) + ": " +
         Concealed(finding.text, concealed);
}

bool Journal::Open(const QString& path) {
  if (path == "-") return file_.open(stdout, QIODevice::WriteOnly);
  file_.setFileName(path);
  return file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool Journal::Write(const JournalEntry& entry) {
  const std::string line = JournalLine(entry) + "\n";
  return file_.write(line.data(), static_cast<qint64>(line.size())) ==
             static_cast<qint64>(line.size()) &&
         file_.flush();
}

}  // namespace cardreader::sim
