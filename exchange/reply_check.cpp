/*
 * Records what a connection delivers during an exchange and turns that record into findings about
 * how the reply will be shown. The recording connection forwards to an inner one and notes lines,
 * waits and an unfinished last piece. CheckReply then judges each line alone, next the keys across
 * lines, and last how the reply ended. The line checks decode with the exchange's own functions,
 * so they see the values it would store.
 */
#include "reply_check.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "card_number.h"
#include "reply_decoding.h"
#include "utf8.h"

namespace cardreader {

bool RecordingConnection::Connect(std::string_view host, std::uint16_t port) {
  return inner_.Connect(host, port);
}

bool RecordingConnection::WriteLine(std::string_view text) { return inner_.WriteLine(text); }

void RecordingConnection::SetReadTimeout(std::chrono::milliseconds timeout) {
  timeout_ = timeout;
  inner_.SetReadTimeout(timeout);
}

ReadResult RecordingConnection::ReadLine() {
  ReadResult result = inner_.ReadLine();
  switch (result.status) {
    case ReadStatus::kLine:
      record_.lines.push_back(result.bytes);
      // Starting over at each line leaves only the silence after the last one: line, wait, line,
      // wait, wait counts 2.
      record_.waits_after_last_line = 0;
      break;
    case ReadStatus::kTimedOut:
      ++record_.waits_after_last_line;
      // The exchange shortens the timeout as its deadline nears, so the largest is kept: 2000 ms,
      // then 300 ms, records 2000.
      record_.read_timeout = std::max(record_.read_timeout, timeout_);
      break;
    case ReadStatus::kClosed:
    case ReadStatus::kBroken:
      // The exchange ends on these statuses without using the bytes, so this text reaches no
      // field.
      record_.dropped_piece += result.bytes;
      break;
    case ReadStatus::kTooLong:
      break;
  }
  return result;
}

namespace {

// Masks before escaping, so that card numbers are sought in text to which no escapes have been
// added.
std::string Quoted(std::string_view text) {
  return "\"" + EscapedText(MaskCardNumbers(text), Escape::kControls) + "\"";
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

std::string KeyList(const ReplyKeyList& keys) {
  std::vector<std::string> names;
  for (const ReplyKey& key : keys) names.emplace_back(key.key);
  return Listed(names);
}

// The value as a JSON writer meant it: what follows the first colon, without the member's
// closing comma and the string's quotes.
std::string MeantValue(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view value = TrimControls(line.substr(colon + 1));
  // The comma must go first: in `"1,024",` the closing quote is last only after that. The inner
  // comma stays for CheckLine to report.
  if (value.ends_with(',')) value = TrimControls(value.substr(0, value.size() - 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The character the exchange drops after the colon, when it is not the blank it expects.
bool LacksBlankAfterColon(std::string_view line) {
  // Quotes go first because LineValue drops them before it skips a character: `"ReqID":"123"`
  // becomes `ReqID:123` and loses the 1.
  std::string unquoted;
  std::copy_if(line.begin(), line.end(), std::back_inserter(unquoted),
               [](char c) { return c != '"'; });
  const std::size_t colon = unquoted.find(':');
  return colon != std::string::npos && colon + 1 < unquoted.size() &&
         static_cast<unsigned char>(unquoted[colon + 1]) > 32;
}

void CheckLine(std::size_t number, std::string_view bytes, std::vector<Finding>& findings) {
  const auto add = [&](std::string text) { findings.push_back({number, std::move(text)}); };
  if (ToValidUtf8(bytes) != bytes) {
    add("bytes that are not UTF-8: each shows as the replacement character U+FFFD");
  }
  const std::string line = DecodedLine(bytes);
  if (MaskCardNumbers(line) != line) {
    add("a card number in the clear (13 to 19 digits); send it masked, as " +
        MaskedPan("6037991234567890") + " is");
  }
  // The checks above apply to any line; the rest concern stored values, and a line without a key
  // stores nothing.
  const ReplyKeyList keys = KeysNamedIn(line);
  if (keys.empty()) return;

  const std::string value = LineValue(line);
  if (line.find(':') == std::string::npos) {
    add("names " + KeyList(keys) + " but has no colon: its first character is dropped and " +
        Quoted(value) + " is stored");
  } else {
    const std::string meant = MeantValue(line);
    if (LacksBlankAfterColon(line)) {
      add("no blank after the colon: the value loses its first character, " + Quoted(meant) +
          " shows as " + Quoted(value));
    }
    // The member's own quotes and closing comma are already gone from `meant`, so what is found
    // here belongs to the value.
    if (meant.find_first_of("\",") != std::string::npos) {
      add("double quotes or commas inside the value are dropped: " + Quoted(meant) + " shows as " +
          Quoted(value));
    }
    if (meant.find('\\') != std::string::npos) {
      add("JSON escapes are not decoded: " + Quoted(meant) + " shows as " + Quoted(value));
    }
  }
  // Keys match anywhere in the line, even inside a value: `"ReqID": "PAN"` names both.
  if (keys.size() > 1) {
    add("names " + KeyList(keys) + ": every one of their fields gets this line's value " +
        Quoted(value));
  }
}

// The lines (1-based) that name each field's key, by field.
std::array<std::vector<std::size_t>, kFieldCount> LinesNamingEachKey(
    const std::vector<std::string>& lines) {
  // Indexed by Field; the two inputs have no reply key, so their lists stay empty. Each list
  // ascends, so its front is the first line and its back the one that wins.
  std::array<std::vector<std::size_t>, kFieldCount> named;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const ReplyKey& key : KeysNamedIn(DecodedLine(lines[i]))) {
      named[static_cast<std::size_t>(key.field)].push_back(i + 1);
    }
  }
  return named;
}

std::string LineNumbers(const std::vector<std::size_t>& numbers) {
  std::vector<std::string> texts;
  for (std::size_t number : numbers) texts.push_back(std::to_string(number));
  return Listed(texts);
}

void CheckKeys(const ReplyRecord& record, std::vector<Finding>& findings) {
  const auto named = LinesNamingEachKey(record.lines);
  const auto lines_of = [&](Field field) -> const std::vector<std::size_t>& {
    return named[static_cast<std::size_t>(field)];
  };
  for (const ReplyKey& key : kReplyKeys) {
    const std::vector<std::size_t>& lines = lines_of(key.field);
    const std::string name(key.key);
    if (lines.empty()) {
      // Only storing the return code runs the status rule, so a missing return or reason code gets
      // its own wording.
      std::string effect = "the field keeps the value it had before";
      if (key.field == Field::txtReturnCode) effect = "no status is shown";
      if (key.field == Field::txtReasonCode) {
        effect = "the status is chosen with the reason code left from before";
      }
      findings.push_back({0, "no line names " + name + ": " + effect});
    } else if (lines.size() > 1) {
      findings.push_back({lines.back(), name + " is named on lines " + LineNumbers(lines) +
                                            ": the last one wins"});
    }
  }
  // The status is chosen when the return code is stored, with the reason code as it is then.
  const std::vector<std::size_t>& reason_lines = lines_of(Field::txtReasonCode);
  const std::vector<std::size_t>& return_lines = lines_of(Field::txtReturnCode);
  // The comparison is strict because both codes may share a line: the key table puts ReasonCode
  // first, so it is stored before the status is chosen.
  if (!return_lines.empty() && !reason_lines.empty() &&
      return_lines.front() < reason_lines.front()) {
    findings.push_back({return_lines.front(),
                        "ReturnCode comes before ReasonCode (line " +
                            std::to_string(reason_lines.front()) +
                            "): the status is chosen with the reason code left from before"});
  }
}

}  // namespace

std::vector<Finding> CheckReply(const ReplyRecord& record) {
  std::vector<Finding> findings;
  for (std::size_t i = 0; i < record.lines.size(); ++i) {
    CheckLine(i + 1, record.lines[i], findings);
  }
  CheckKeys(record, findings);
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return (a.line == 0 ? SIZE_MAX : a.line) < (b.line == 0 ? SIZE_MAX : b.line);
  });

  if (!TrimControls(record.dropped_piece).empty()) {
    findings.push_back({0, "the last piece of text has no line end and is dropped: " +
                               Quoted(record.dropped_piece)});
  }
  // A timed-out read counts as an empty line, so without a close the exchange runs on to its pass
  // limit or deadline.
  if (record.waits_after_last_line > 0) {
    findings.push_back(
        {0, "no close within the read timeout (" + std::to_string(record.read_timeout.count()) +
                " ms) after the last line: " + "the tool keeps waiting until the service closes"});
  }
  if (record.end != ExchangeEnd::kServiceClosed) {
    findings.push_back({0, "the exchange did not end with the service's close: " +
                               std::string(Describe(record.end))});
  }
  return findings;
}

}  // namespace cardreader
