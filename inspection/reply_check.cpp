#include "reply_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "exchange/card_number.h"
#include "exchange/counted_noun.h"
#include "exchange/memory_panel.h"
#include "exchange/quoting.h"
#include "exchange/reply_decoding.h"
#include "exchange/utf8.h"
#include "results/result_messages.h"

namespace cardreader {

namespace {

// Quotes an excerpt of one reply line, masked as the line's own card numbers are.
struct LineQuotes {
  std::string_view line;
  std::string operator()(std::string_view excerpt) const { return QuotedExcerpt(line, excerpt); }
};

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

// The control characters, which the exchange trims (TrimControls), and the blanks within a line
// around a value.
std::string_view TrimBlanks(std::string_view text) {
  for (;;) {
    const std::string_view before = text;
    text = TrimControls(text);
    if (!text.empty()) {
      const Utf8Step first = DecodeUtf8At(text, 0);
      if (first.valid && IsBlankInALine(first.code_point)) text.remove_prefix(first.length);
    }
    // A character ends where the next begins: find the start of the last one.
    std::size_t last = text.size();
    while (last > 0 && (static_cast<unsigned char>(text[last - 1]) & 0xC0) == 0x80) --last;
    if (last > 0) {
      const Utf8Step step = DecodeUtf8At(text, last - 1);
      if (step.valid && last - 1 + step.length == text.size() && IsBlankInALine(step.code_point)) {
        text.remove_suffix(step.length);
      }
    }
    if (text == before) return text;
  }
}

// One member as its writer meant it: `"Name": value,`, a closing brace allowed after it.
struct Member {
  std::string name;           // without its quotes
  std::string meant;          // the value without the member's comma and the string's quotes
  std::string after;          // what follows the value on the line besides the comma ("}")
  bool bare_literal = false;  // null, true or false, without quotes
};

Member MemberOf(std::string_view line, std::size_t colon) {
  Member member;
  std::string_view name = TrimBlanks(line.substr(0, colon));
  if (name.starts_with('{')) name = TrimBlanks(name.substr(1));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  member.name = std::string(name);
  std::string_view value = TrimBlanks(line.substr(colon + 1));
  while (value.ends_with('}') || value.ends_with(']')) {
    member.after.insert(member.after.begin(), value.back());
    value = TrimBlanks(value.substr(0, value.size() - 1));
  }
  if (value.ends_with(',')) value = TrimBlanks(value.substr(0, value.size() - 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  } else {
    member.bare_literal = value == "null" || value == "true" || value == "false";
  }
  member.meant = std::string(value);
  return member;
}

// The character the exchange drops after the colon, when it is not a blank.
bool LacksBlankAfterColon(std::string_view line) {
  std::string unquoted;
  std::copy_if(line.begin(), line.end(), std::back_inserter(unquoted),
               [](char c) { return c != '"'; });
  const std::size_t colon = unquoted.find(':');
  if (colon == std::string::npos || colon + 1 >= unquoted.size()) return false;
  // A control character there (below the blank) is trimmed from the value as meant, so nothing
  // meant is lost.
  const Utf8Step next = DecodeUtf8At(unquoted, colon + 1);
  return !(next.valid && (IsBlankInALine(next.code_point) || next.code_point < 0x20));
}

// The direction controls that `value` holds, named once each in the order they first come
// (`the direction control U+202E`), or empty.
std::string DirectionControlsIn(std::string_view value) {
  std::vector<std::string> named;
  for (std::size_t at = 0; at < value.size();) {
    const Utf8Step step = DecodeUtf8At(value, at);
    if (step.valid && IsDirectionControl(step.code_point)) {
      char name[8];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(step.code_point));
      if (std::ranges::find(named, name) == named.end()) named.emplace_back(name);
    }
    at += step.length;
  }
  if (named.empty()) return {};
  return NounFor(named.size(), "the direction control") + " " + Listed(named);
}

// What the value shows where it differs from what its writer meant, and why. `shown` is the
// field's text in quotes, as the field shows it.
void CheckValue(const LineQuotes& quoted, const Member& member, const std::string& value,
                const std::string& shown, const std::function<void(std::string)>& add) {
  bool explained = false;
  if (value != member.meant && LacksBlankAfterColon(quoted.line)) {
    add("no blank after the colon: the value loses its first character, " + quoted(member.meant) +
        " shows as " + shown);
    explained = true;
  }
  if (member.meant.find_first_of("\",") != std::string::npos) {
    add("double quotes or commas inside the value are dropped: " + quoted(member.meant) +
        " shows as " + shown);
    explained = true;
  }
  if (member.meant.find('\\') != std::string::npos) {
    add("JSON escapes are not decoded: " + quoted(member.meant) + " shows as " + shown);
    explained = true;
  }
  if (explained) return;
  if (member.bare_literal) {
    add("the JSON " + member.meant + " shows as the text " + shown);
  } else if (value != member.meant && !member.after.empty()) {
    add("the " + quoted(member.after) + " after the value stays in the field: it shows " + shown +
        ", not " + quoted(member.meant));
  } else if (value != member.meant) {
    add("the field shows " + shown + ", not " + quoted(member.meant));
  }
}

void CheckLine(std::size_t number, std::string_view bytes, std::vector<Finding>& findings) {
  const auto add = [&](std::string text) { findings.push_back({number, std::move(text)}); };
  if (ToValidUtf8(bytes) != bytes) {
    add("bytes that are not UTF-8: each shows as the replacement character U+FFFD");
  }
  const std::string line = DecodedLine(bytes);
  const LineQuotes quoted{line};
  const ReplyKeyList keys = KeysNamedIn(line);
  const bool fills_pan = keys.Contains(Field::txtPAN);
  if (HoldsCardNumber(line, fills_pan)) {
    std::vector<std::string> filled;
    for (const ReplyKey& key : keys) {
      if (key.field != Field::txtPAN) filled.emplace_back(key.key);
    }
    add("a card number in the clear (13 to 19 digits, with what stands between them)" +
        (filled.empty() ? std::string(keys.empty() ? " on a line that fills no field" : "")
                        : ": it fills the " + Listed(filled) + " field (masked by this tool)") +
        "; send it masked, as " + MaskCardNumbers("6037991234567890") + " is");
  }
  if (keys.empty()) return;

  const std::string value = LineValue(line);
  // The field's text as the card-number field shows it, the others masked here alike.
  const std::string shown = quoted(value);
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) {
    add("names " + KeyList(keys) + " but has no colon: its first character is dropped and " +
        shown + " is stored");
    return;
  }
  const Member member = MemberOf(line, colon);
  CheckValue(quoted, member, value, shown, add);
  if (const std::string controls = DirectionControlsIn(value); !controls.empty()) {
    add("the value holds " + controls +
        ", and a direction control reorders the characters around it where it is obeyed: the "
        "window and cardreader-sale show the value escaped, " +
        shown + ", in the order the characters came");
  }
  if (keys.size() > 1) {
    add("names " + KeyList(keys) + ": every one of their fields gets this line's value " + shown +
        ", the value of the member " + quoted(member.name));
  } else if (member.name != (*keys.begin()).key) {
    add("the " + std::string((*keys.begin()).key) + " field is filled from the member " +
        quoted(member.name) + ", which only mentions it: it shows " + shown);
  }
}

// The lines (1-based) that name each field's key, by field.
std::array<std::vector<std::size_t>, kFieldCount> LinesNamingEachKey(
    const std::vector<std::string>& lines) {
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

std::string StatusOf(const MemoryPanel& panel) {
  const std::string& message = panel.StatusText();
  return std::string(ColourName(panel.StatusColour())) +
         (message.empty() ? " with no message" : " \"" + message + "\"");
}

// The codes as the status rule reads them: a text that breaks ParseCode's rules reads as 0,
// whatever number it shows to a person. The reply is played onto a new panel with the
// exchange's own step, so the status named is the one the window shows.
void CheckCodes(const ReceivedReply& reply, std::vector<Finding>& findings) {
  MemoryPanel panel;
  std::vector<std::pair<std::size_t, Field>> unread;  // codes read as 0, waiting for a status
  const auto report = [&](const std::string& effect) {
    for (const auto& [number, field] : unread) {
      findings.push_back({number, std::string(ReplyKeyOf(field)) + " " +
                                      QuotedInput(panel.Text(field)) +
                                      " is not a number the status rule reads (ASCII digits, or "
                                      "hexadecimal after $, x or 0x; whole, within 32 bits, "
                                      "nothing after them): it reads 0" +
                                      effect});
    }
    unread.clear();
  };
  for (std::size_t i = 0; i < reply.lines.size(); ++i) {
    const std::string line = DecodedLine(reply.lines[i]);
    if (!StoreReplyLine(panel, line)) return;
    bool status_set = false;
    for (const ReplyKey& key : KeysNamedIn(line)) {
      status_set = status_set || key.field == Field::txtReturnCode;
      if (key.field != Field::txtReasonCode && key.field != Field::txtReturnCode) continue;
      if (ReadCode(panel.Text(key.field))) continue;
      // A value that was meant as 0 and reads as 0 changes no status.
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos && ReadCode(MemberOf(line, colon).meant) == 0) continue;
      unread.emplace_back(i + 1, key.field);
    }
    if (status_set) {
      report(", and the status set on line " + std::to_string(i + 1) + " is " + StatusOf(panel));
    }
  }
  report("");
}

void CheckKeys(const ReceivedReply& reply, std::vector<Finding>& findings) {
  const auto named = LinesNamingEachKey(reply.lines);
  const auto lines_of = [&](Field field) -> const std::vector<std::size_t>& {
    return named[static_cast<std::size_t>(field)];
  };
  const std::vector<std::size_t>& reason_lines = lines_of(Field::txtReasonCode);
  const std::vector<std::size_t>& return_lines = lines_of(Field::txtReturnCode);
  for (const ReplyKey& key : kReplyKeys) {
    const std::vector<std::size_t>& lines = lines_of(key.field);
    const std::string name(key.key);
    if (lines.empty()) {
      std::string effect = "the field keeps the value it had before";
      if (key.field == Field::txtReturnCode) effect = "no status is shown";
      if (key.field == Field::txtReasonCode) {
        effect = "the status is chosen with the reason code left from before";
      }
      findings.push_back({0, "no line names " + name + ": " + effect});
    } else if (lines.size() > 1 && key.field == Field::txtReasonCode && !return_lines.empty() &&
               lines.back() > return_lines.back()) {
      // The status was chosen when the last return code came, with the reason code of then.
      const auto before = std::upper_bound(lines.begin(), lines.end(), return_lines.back());
      findings.push_back(
          {lines.back(), name + " is named on lines " + LineNumbers(lines) +
                             ": the field shows the last, " + "but the status was set on line " +
                             std::to_string(return_lines.back()) +
                             (before == lines.begin()
                                  ? std::string(" before any of them")
                                  : " with the one on line " + std::to_string(*(before - 1)))});
    } else if (lines.size() > 1) {
      findings.push_back({lines.back(), name + " is named on lines " + LineNumbers(lines) +
                                            ": the last one wins"});
    }
  }
  // The status is chosen when the return code is stored, with the reason code as it is then.
  if (!return_lines.empty() && !reason_lines.empty() &&
      return_lines.front() < reason_lines.front()) {
    findings.push_back({return_lines.front(),
                        "ReturnCode comes before ReasonCode (line " +
                            std::to_string(reason_lines.front()) +
                            "): the status is chosen with the reason code left from before"});
  }
}

// A last piece that could change nothing: JSON punctuation and blanks only.
bool OnlyPunctuation(std::string_view piece) {
  return KeysNamedIn(piece).empty() && std::all_of(piece.begin(), piece.end(), [](char c) {
           return static_cast<unsigned char>(c) <= 32 ||
                  std::string_view("{}[],:\"").find(c) != std::string_view::npos;
         });
}

}  // namespace

std::vector<Finding> CheckReply(const ReceivedReply& reply) {
  std::vector<Finding> findings;
  for (std::size_t i = 0; i < reply.lines.size(); ++i) {
    CheckLine(i + 1, reply.lines[i], findings);
  }
  CheckKeys(reply, findings);
  CheckCodes(reply, findings);
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return (a.line == 0 ? SIZE_MAX : a.line) < (b.line == 0 ? SIZE_MAX : b.line);
  });

  if (!OnlyPunctuation(reply.dropped_piece)) {
    findings.push_back({0, "the last piece of text has no line end and is dropped: " +
                               QuotedInput(reply.dropped_piece, QuoteStyle::kText,
                                           std::string_view::npos, TextEnd::kCut)});
  }
  if (reply.waits_after_last_line > 0) {
    findings.push_back(
        {0, "no close within the read timeout (" + std::to_string(reply.read_timeout.count()) +
                " ms) after the last line: " + "the tool keeps waiting until the service closes"});
  }
  if (reply.reset) {
    findings.push_back(
        {0, "the service reset the connection instead of closing it, " +
                (reply.lines.empty() ? std::string("before any line of the reply")
                                     : "after line " + std::to_string(reply.lines.size()) +
                                           " (the lines before it count, as after a close)") +
                (reply.unread_bytes_may_be_lost ? "; " + std::string(kUnreadBytesMayBeLost)
                                                : std::string())});
  }
  if (reply.end != ExchangeEnd::kServiceClosed) {
    findings.push_back({0, "the exchange did not end with the service's close: " +
                               Describe(reply.end, reply.error)});
  }
  return findings;
}

}  // namespace cardreader
