#include "journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "exchange/card_number.h"
#include "exchange/guarded_text.h"
#include "exchange/hex.h"
#include "exchange/json_string.h"
#include "exchange/utf8.h"

namespace cardreader::sim {

namespace {

// Text from the client, the service, a rules file or a person (a rule's name, a path, a
// finding's quote), with the card numbers the core's rule finds concealed: only those (a till's
// own long references, an invoice number, stay as they came).
ConcealedText Concealed(std::string_view text) {
  return ConcealCardNumbers(text, TextEnd::kWhole, Numbers::kPassingLuhn);
}

// Bytes that came over a connection: a line that never ended may have been cut in a number, so
// its last run keeps its first 6 digits only, as in a recording.
ConcealedText ConcealedStream(std::string_view bytes) {
  return ConcealCardNumbersByLine(bytes, Numbers::kPassingLuhn);
}

// The card numbers concealed in the texts of one journal line, all told.
class ConcealedCount {
 public:
  std::string Add(ConcealedText concealed) {
    count_ += concealed.count;
    return std::move(concealed.text);
  }
  void Add(int count) { count_ += count; }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

#ifdef _WIN32
std::string WindowsError() { return "Windows error " + std::to_string(GetLastError()); }
#endif

// A write that took only part of a line tells no reason; a full disk is the likely one.
std::string TornLineText(std::size_t written, std::size_t size) {
  return "only " + std::to_string(written) + " of " + std::to_string(size) +
         " bytes of a line went (is the disk full?)";
}

std::string Member(std::string_view name, std::string_view json) {
  return "," + JsonString(name) + ":" + std::string(json);
}

// Bytes as they came: as text when they are UTF-8, else in hexadecimal with their text beside.
std::string BytesMembers(std::string_view name, const std::string& bytes) {
  if (ToValidUtf8(bytes) == bytes) return Member(name, JsonString(bytes, JsonLineEnds::kShort));
  return Member(std::string(name) + "_hex", JsonString(Hex(bytes))) +
         Member(std::string(name) + "_as_text", JsonString(EscapedText(bytes, Escape::kControls)));
}

}  // namespace

std::string JournalLine(const JournalEntry& entry) {
  ConcealedCount concealed;
  std::string line = "{\"schema\":" + std::to_string(kJournalSchema);
  line += Member("connection", std::to_string(entry.connection));
  line += Member("scope", std::to_string(entry.scope));
  line += Member("at", JsonString(entry.at));
  if (entry.request) line += Member("request", std::to_string(*entry.request));
  line += BytesMembers("received", concealed.Add(ConcealedStream(entry.received)));
  // The members and the findings are read from the bytes received, whose card numbers were
  // counted there: counted again, one number would count two or three times.
  if (entry.checked && entry.checked->members) {
    std::string members;
    for (const RequestMember& member : *entry.checked->members) {
      // A name given twice keeps its last value, as a JSON reader does; a finding says so.
      if (FindMember(*entry.checked->members, member.name) != &member) continue;
      members += (members.empty() ? "" : ",") +
                 JsonString(ToValidUtf8(Concealed(member.name).text)) + ":" +
                 JsonString(Concealed(member.value).text);
    }
    line += Member("members", "{" + members + "}");
  }
  if (!entry.rule.empty()) {
    line += Member("rule", JsonString(concealed.Add(Concealed(entry.rule))));
    line += Member("answer", JsonString(concealed.Add(Concealed(entry.answer))));
    if (!entry.rule_answer.empty())
      line += Member("rule_answer", JsonString(concealed.Add(Concealed(entry.rule_answer))));
    line += Member("delay_ms", std::to_string(entry.delay_ms));
  }
  line += Member("end", JsonString(EndText(entry.end)));
  line +=
      Member("stopped_sending_before_reply", entry.stopped_sending_before_reply ? "true" : "false");
  if (entry.checked) {
    std::string findings;
    for (std::size_t i = 0; i < entry.checked->findings.size(); ++i) {
      const RequestFinding& finding = entry.checked->findings[i];
      const bool expected = i < entry.findings_expected.size() && entry.findings_expected[i];
      findings += std::string(findings.empty() ? "" : ",") +
                  "{\"line\":" + std::to_string(finding.line) +
                  Member("member", JsonString(Concealed(finding.member).text)) +
                  Member("text", JsonString(Concealed(finding.text).text)) +
                  (expected ? Member("expected", "true") : "") + "}";
    }
    line += Member("findings", "[" + findings + "]");
  }
  if (!entry.forwarded_to.empty()) {
    line += Member("forward", JsonString(entry.forwarded_to));
    if (!entry.service_error.empty()) {
      line += Member("service_error", JsonString(concealed.Add(Concealed(entry.service_error))));
    }
    if (entry.reply) {
      line += BytesMembers("reply", *entry.reply);
      concealed.Add(entry.reply_concealed_card_numbers);
      line += Member("reply_end", JsonString(concealed.Add(Concealed(entry.reply_end))));
      std::string findings;
      for (const Finding& finding : entry.reply_findings) {
        findings += std::string(findings.empty() ? "" : ",") +
                    "{\"line\":" + std::to_string(finding.line) +
                    Member("text", JsonString(concealed.Add(Concealed(finding.text)))) + "}";
      }
      line += Member("reply_findings", "[" + findings + "]");
    }
    if (!entry.recording.empty())
      line += Member("recording", JsonString(concealed.Add(Concealed(entry.recording))));
    if (!entry.recording_error.empty()) {
      line +=
          Member("recording_error", JsonString(concealed.Add(Concealed(entry.recording_error))));
    }
  }
  if (concealed.count() > 0) {
    line += Member("concealed_card_numbers", std::to_string(concealed.count()));
  }
  return line + "}";
}

std::string EventLine(const std::string& at, std::string_view event, std::string_view why) {
  std::string line = "{\"schema\":" + std::to_string(kJournalSchema) +
                     Member("at", JsonString(at)) + Member("event", JsonString(event));
  if (!why.empty()) line += Member("why", JsonString(Concealed(why).text));
  return line + "}";
}

std::string FindingLine(std::uint64_t request, const RequestFinding& finding, bool expected) {
  return "request " + std::to_string(request) + ", line " + std::to_string(finding.line) +
         (expected ? " (expected)" : "") + ": " + Concealed(finding.text).text;
}

std::string SummaryLine(const std::string& at, const RunSummary& summary) {
  std::string rules;
  for (const auto& [rule, used] : summary.rule_counts) {
    rules += std::string(rules.empty() ? "" : ",") +
             "{\"rule\":" + JsonString(Concealed(rule).text) +
             Member("used", std::to_string(used)) + "}";
  }
  std::string findings;
  for (const std::string& finding : summary.findings) {
    findings += (findings.empty() ? "" : ",") + JsonString(Concealed(finding).text);
  }
  return "{\"schema\":" + std::to_string(kJournalSchema) + Member("at", JsonString(at)) +
         Member("event", "\"summary\"") + Member("requests", std::to_string(summary.requests)) +
         Member("with_findings", std::to_string(summary.with_findings)) +
         Member("scopes", std::to_string(summary.scopes)) + Member("rules", "[" + rules + "]") +
         Member("findings", "[" + findings + "]") +
         Member("exit_status", std::to_string(summary.exit_status)) +
         (summary.messages_lost > 0 ? Member("messages_lost", std::to_string(summary.messages_lost))
                                    : std::string()) +
         "}";
}

nlohmann::json ConcealedJson(const nlohmann::json& value) {
  if (value.is_string()) return Concealed(value.get<std::string>()).text;
  if (value.is_array()) {
    nlohmann::json each = nlohmann::json::array();
    for (const nlohmann::json& item : value) each.push_back(ConcealedJson(item));
    return each;
  }
  if (value.is_object()) {
    nlohmann::json members = nlohmann::json::object();
    for (const auto& [name, item] : value.items()) {
      members[Concealed(name).text] = ConcealedJson(item);
    }
    return members;
  }
  return value;
}

Journal::~Journal() {
#ifdef _WIN32
  if (handle_ != nullptr) CloseHandle(handle_);
#else
  if (descriptor_ >= 0) close(descriptor_);
#endif
}

Expected<void> Journal::Open(const QString& path) {
  if (path == "-") {
    standard_output_ = true;
    return {};
  }
#ifdef _WIN32
  // Written only at its end, under a lock (see WriteLine).
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Unexpected{WindowsError()};
  handle_ = file;
#else
  descriptor_ =
      open(path.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor_ < 0) return Unexpected{std::strerror(errno)};
#endif
  return {};
}

#ifndef _WIN32
void Journal::TakeBackTornLine(off_t written) {
  // The file ends with what went of the line, unless another simulator appended since: its line
  // is whole and stays, and so does the torn start before it.
  const off_t end = lseek(descriptor_, 0, SEEK_CUR);
  struct stat file {};
  if (end >= written && fstat(descriptor_, &file) == 0 && file.st_size == end) {
    (void)ftruncate(descriptor_, end - written);
  }
}
#endif

Expected<void> Journal::WriteLine(const std::string& json) {
  if (standard_output_) {
    // Standard output is in binary mode on Windows too (see main): LF stays LF.
    if (!StandardOutput().Write(json + "\n") || std::fflush(stdout) != 0) {
      return Unexpected{std::strerror(errno)};
    }
    return {};
  }
  // The line's builder conceals card numbers already; the guard is for whatever it missed.
  const std::string line = GuardedText(json, TextKind::kJson) + "\n";
#ifdef _WIN32
  // Windows appends atomically only to a file opened for nothing but appending, and Wine not even
  // then: every simulator that shares the file takes the same lock, a byte far past any end, and
  // writes at the end while it holds it.
  OVERLAPPED lock_byte{};
  lock_byte.Offset = 0xFFFFFFFE;
  lock_byte.OffsetHigh = 0x7FFFFFFF;
  if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_byte)) {
    return Unexpected{WindowsError()};
  }
  DWORD written = 0;
  const LARGE_INTEGER nowhere{};
  LARGE_INTEGER line_start{};
  const bool at_end = SetFilePointerEx(handle_, nowhere, &line_start, FILE_END);
  const bool wrote =
      at_end &&
      WriteFile(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
      written == line.size();
  std::string failure;
  if (!wrote) {
    failure = written > 0 ? TornLineText(written, line.size()) : WindowsError();
    // A line is whole or absent: what went of it is taken back while the lock is held.
    if (at_end && written > 0) {
      SetFilePointerEx(handle_, line_start, nullptr, FILE_BEGIN);
      SetEndOfFile(handle_);
    }
  }
  UnlockFileEx(handle_, 0, 1, 0, &lock_byte);
  if (!wrote) return Unexpected{failure};
#else
  // One write: with O_APPEND the line lands whole at the end, whoever else appends.
  const ssize_t written = ::write(descriptor_, line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) {
    if (written < 0) return Unexpected{std::strerror(errno)};
    TakeBackTornLine(static_cast<off_t>(written));
    return Unexpected{TornLineText(static_cast<std::size_t>(written), line.size())};
  }
#endif
  return {};
}

}  // namespace cardreader::sim
