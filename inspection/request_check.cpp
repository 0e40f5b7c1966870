/*
 * Compares a received request with the line this program sends itself and gathers the differences
 * as findings in one CheckedRequest. CheckReceived cuts off the first line, runs the line checks,
 * then reads the members and, when that succeeds, hands them to the member checks, which end with
 * the values. The reference goes through the same RequestMembers as the client's line, so both
 * sides are compared in the same form. A line that is no JSON object still keeps its line
 * findings, but gets none about members.
 */
#include "request_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "exchange/card_number.h"
#include "exchange/counted_noun.h"
#include "exchange/hex.h"
#include "exchange/json_string.h"
#include "exchange/line_framer.h"
#include "exchange/quoting.h"
#include "exchange/sale_request.h"
#include "exchange/utf8.h"
#include "inspection/json_error.h"

namespace cardreader {

namespace {

using Json = nlohmann::json;

// The form each member of the reference request must have.
enum class Form {
  kSameValue,  // exactly the reference's value
  kAmount,     // a whole amount in ASCII digits
  kDigits,     // ASCII digits, as the reference's value is
  kAnyText,    // any string
};

// Asked only for names of the reference, since CheckMembers looks values up by those. A member
// added to the reference is held to digits unless it is named here.
Form FormOf(std::string_view name) {
  if (name == "ServiceCode") return Form::kSameValue;
  if (name == "Amount") return Form::kAmount;
  if (name == "MerchantMsg") return Form::kAnyText;
  return Form::kDigits;  // PayerId, PcID
}

// The members of the reference request, in their order, from the very line this tool sends.
const std::vector<RequestMember>& ReferenceMembers() {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid. The result is taken without a test: the line from SaleRequestLine must parse as one
  // JSON object.
  static const std::vector<RequestMember> members =
      *RequestMembers(SaleRequestLine(kDefaultAmount));
  return members;
}

// Folds A to Z alone, whatever the locale, so "AMOUNT" equals "Amount"; any other byte must match
// exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string TypeName(const Json& value) {
  if (value.is_number()) return "a number";
  if (value.is_boolean()) return "true or false";
  if (value.is_null()) return "null";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  // A string is the one kind of parsed JSON left after the tests above.
  return "a string";
}

void Add(CheckedRequest& checked, int line, std::string member, std::string text) {
  checked.findings.push_back({line, std::move(member), std::move(text)});
}

// Line-level findings: the line end, the bytes, what follows the line.
void CheckLine(CheckedRequest& checked, bool cr_before_lf) {
  if (!checked.has_line_end) {
    Add(checked, 1, "",
        "the request has no line end: the reference ends its line with CR LF, and a service "
        "that reads a line waits for it");
  } else if (!cr_before_lf) {
    Add(checked, 1, "", "the line ends with LF alone: the reference ends it with CR LF");
  }
  const std::string& line = checked.line;
  // Both branches below stop the loop, so a line full of Persian digits gives one finding and not
  // one for each digit. Positions told to the user count bytes from 1, not characters.
  for (std::size_t at = 0; at < line.size();) {
    const Utf8Step step = DecodeUtf8At(line, at);
    if (!step.valid) {
      Add(checked, 1, "",
          "bytes that are not UTF-8, the first at byte " + std::to_string(at + 1) +
              ": the reference is 7-bit ASCII");
      break;
    }
    if (step.code_point >= 0x80) {
      // A digit that the line's card number hides is named as hidden, not by its code point,
      // which would tell its value.
      const std::string_view character(line.data() + at, step.length);
      char code[16];
      // At least four hex digits, so 0x6F5 reads U+06F5; the longest code point, U+10FFFF, fits
      // the buffer with room to spare.
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(step.code_point));
      const bool hidden = MaskCardNumbersIn(line, character, Numbers::kPassingLuhn) != character;
      Add(checked, 1, "",
          std::string("a character outside ASCII (") +
              (hidden ? "a hidden digit of a card number" : code) + ") at byte " +
              std::to_string(at + 1) + ": the reference is 7-bit ASCII");
      break;
    }
    at += step.length;
  }
  if (checked.after.empty()) return;
  // A brace anywhere in the rest counts as another request, whether or not it parses: a rest of
  // "\r\n{}" is told as a second request, a lone "\r\n" as stray bytes.
  const bool second_request = checked.after.find('{') != std::string::npos;
  const std::string shown = QuotedInput(checked.after, QuoteStyle::kText, 60);
  Add(checked, 2, "",
      second_request
          ? "a second request on the same connection (" + shown +
                "): the reference sends one request a connection, and a service answers the "
                "first and leaves the rest unread"
          : Counted(checked.after.size(), "byte") + " after the request line (" + shown +
                "): the reference sends nothing after its CR LF");
}

void CheckValue(CheckedRequest& checked, const RequestMember& member,
                const RequestMember& reference) {
  const std::string& name = member.name;
  if (!member.is_string) {
    // RequestMember keeps no JSON type beyond is_string, so the type is read back from the value.
    // That text came from dump in RequestMembers, which is why it parses here outside any try
    // block.
    Add(checked, 1, name,
        name + " is " + TypeName(Json::parse(member.value)) + ", " +
            EscapedText(MaskCardNumbers(member.value), Escape::kControls) +
            ": the reference has a string, " + QuotedAsJson(reference.value));
    return;
  }
  const std::string value = name + " " + QuotedAsJson(member.value);
  switch (FormOf(name)) {
    case Form::kSameValue:
      if (member.value != reference.value) {
        Add(checked, 1, name,
            value + ": the reference (a sale) has " + QuotedAsJson(reference.value));
      }
      break;
    case Form::kAmount:
      if (!IsWholeAmount(member.value)) {
        // The wording for a value that is all digits but no amount, such as "000". For "1,000" the
        // search stops at index 1, so the finding says that it holds "," and calls it a thousands
        // separator.
        std::string what = "is no amount to charge";
        if (member.value.empty()) {
          what = "is empty";
        } else if (const auto other =
                       std::find_if_not(member.value.begin(), member.value.end(), IsAsciiDigit);
                   other != member.value.end()) {
          // The whole character: a value read as JSON is UTF-8.
          const auto at = static_cast<std::size_t>(other - member.value.begin());
          what = "holds " +
                 QuotedAsJson(member.value.substr(at, DecodeUtf8At(member.value, at).length));
          if (*other == ',') what += ", a thousands separator";
          if (*other == '.') what += ", a decimal point";
        }
        Add(checked, 1, name,
            value + " " + what + ": the reference has ASCII digits only, above 0, such as " +
                QuotedAsJson(reference.value));
      }
      break;
    case Form::kDigits:
      if (!IsAsciiDigits(member.value)) {
        Add(checked, 1, name,
            value + " is not ASCII digits: the reference has " + QuotedAsJson(reference.value));
      }
      break;
    case Form::kAnyText:
      break;
  }
}

// Needs checked.members to be set. Goes over the members as they came, then the reference for
// names never met, then the order, and last the values, so the findings come in that sequence too.
void CheckMembers(CheckedRequest& checked) {
  const std::vector<RequestMember>& reference = ReferenceMembers();
  const std::vector<RequestMember>& members = *checked.members;
  std::vector<std::string> seen;   // reference names met, in order
  std::vector<std::string> named;  // reference names met under any spelling
  for (const RequestMember& member : members) {
    const auto exact = std::find_if(reference.begin(), reference.end(),
                                    [&](const RequestMember& r) { return r.name == member.name; });
    if (exact != reference.end()) {
      // Each repeat gives a finding, so a name met three times gives two. Only the first place
      // enters seen and counts for the order, while the value checked below is the last one, as
      // FindMember picks it.
      if (std::find(seen.begin(), seen.end(), member.name) != seen.end()) {
        Add(checked, 1, member.name,
            member.name + " comes more than once: a JSON reader keeps the last, " +
                QuotedAsJson(FindMember(members, member.name)->value) +
                "; the reference names each member once");
        continue;
      }
      seen.push_back(member.name);
      named.push_back(member.name);
      continue;
    }
    const auto spelt = std::find_if(reference.begin(), reference.end(), [&](const auto& r) {
      return SameIgnoringCase(r.name, member.name);
    });
    if (spelt != reference.end()) {
      // Counts as met, so that "amount" is told as a misspelling and not as a missing Amount as
      // well. It stays out of seen, and its value is not checked, because FindMember wants the
      // exact name.
      named.push_back(spelt->name);
      Add(checked, 1, member.name,
          "the member " + QuotedAsJson(member.name) + " is spelt " + QuotedAsJson(spelt->name) +
              " in the reference: a service that looks the member up by its name does not find "
              "it");
    } else {
      Add(checked, 1, member.name,
          "a member " + QuotedAsJson(member.name) + " that the reference does not have");
    }
  }
  std::string reference_order;
  for (const RequestMember& r : reference) {
    reference_order += (reference_order.empty() ? "" : ", ") + r.name;
    if (std::find(named.begin(), named.end(), r.name) == named.end()) {
      Add(checked, 1, r.name,
          "no member " + r.name + ": the reference has " + QuotedAsJson(r.name) + ":" +
              QuotedAsJson(r.value));
    }
  }
  // Sorts only the names that came, so a missing member is no fault of order: the first and third
  // of the reference pass, the third before the first does not.
  std::vector<std::string> in_reference_order = seen;
  std::sort(in_reference_order.begin(), in_reference_order.end(),
            [&](const std::string& a, const std::string& b) {
              // Each name in seen was found in the reference, so the search succeeds, and the
              // positions compare as iterators into that one vector.
              const auto place = [&](const std::string& name) {
                return std::find_if(reference.begin(), reference.end(),
                                    [&](const RequestMember& r) { return r.name == name; });
              };
              return place(a) < place(b);
            });
  if (seen != in_reference_order) {
    std::string order;
    for (const std::string& name : seen) order += (order.empty() ? "" : ", ") + name;
    Add(checked, 1, "",
        "the members come in the order " + order + ": the reference has " + reference_order +
            " (a JSON reader does not mind; a service that reads members by place does)");
  }
  for (const RequestMember& r : reference) {
    if (const RequestMember* member = FindMember(members, r.name)) CheckValue(checked, *member, r);
  }
}

}  // namespace

// Gathers the members in a parser callback because the finished document would not do: a JSON
// object there holds one value for a name and sorts its names, which loses both duplicates and
// order.
Expected<std::vector<RequestMember>> RequestMembers(std::string_view line, TextEnd end) {
  std::vector<RequestMember> members;
  std::string key;
  const Json::parser_callback_t collect = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 is the inside of the outermost value. Keys within a nested object are deeper and
    // skipped, so key still names the outer member when that object ends and is stored whole.
    if (depth != 1) return true;
    if (event == Json::parse_event_t::key) {
      key = parsed.get<std::string>();
    } else if (event == Json::parse_event_t::value || event == Json::parse_event_t::object_end ||
               event == Json::parse_event_t::array_end) {
      // Text from dump is written anew, not copied from the line: [1, 2] is kept as [1,2].
      members.push_back({key, parsed.is_string() ? parsed.get<std::string>() : parsed.dump(),
                         parsed.is_string()});
    }
    return true;
  };
  try {
    const Json document = Json::parse(line, collect);
    // The elements of an outermost array reach the callback at depth 1 too, with an empty key;
    // this test throws them away.
    if (!document.is_object()) return Unexpected{"it is " + TypeName(document) + ", not an object"};
  } catch (const Json::exception& error) {
    return Unexpected{JsonErrorText(error, line, end)};
  }
  return members;
}

// The pointer leads into members, so it holds only while that vector lives and is not changed.
const RequestMember* FindMember(const std::vector<RequestMember>& members, std::string_view name) {
  const auto last = std::find_if(members.rbegin(), members.rend(),
                                 [&](const RequestMember& m) { return m.name == name; });
  return last == members.rend() ? nullptr : &*last;
}

// Works on the text, so no length can overflow a number. "0010" passes; "000" and the empty text
// fail, having no digit above 0.
bool IsWholeAmount(std::string_view amount) {
  return IsAsciiDigits(amount) && amount.find_first_not_of('0') != std::string_view::npos;
}

namespace {

// `line_members` null when nobody has read the request line yet.
CheckedRequest CheckReceived(std::string_view received,
                             const Expected<std::vector<RequestMember>>* line_members) {
  CheckedRequest checked;
  // The limit is the size of all the input, so no first line is too long for it.
  LineFramer lines(received.size());
  lines.Append(received);
  const std::optional<ReadResult> first = lines.TakeLine();
  checked.has_line_end = first.has_value();
  const bool cr_before_lf = first && first->crlf;
  // Without an LF, everything received is the line and after stays empty.
  checked.line = first ? first->bytes : std::string(received);
  if (first) checked.after = lines.TakeRest();
  CheckLine(checked, cr_before_lf);

  // A line that never ended (cut at the limit, or the client gone) may end in mid-number, so it
  // is read again as cut.
  Expected<std::vector<RequestMember>> members =
      line_members != nullptr && checked.has_line_end
          ? *line_members
          : RequestMembers(checked.line, checked.has_line_end ? TextEnd::kWhole : TextEnd::kCut);
  if (!members) {
    Add(checked, 1, "",
        "not a JSON object (" + members.error() + "): a service that reads JSON cannot read " +
            "it; the reference is one, " + SaleRequestLine(kDefaultAmount));
    // Leaves members unset, which tells the caller that the line could not be read.
    return checked;
  }
  checked.members = std::move(*members);
  CheckMembers(checked);
  return checked;
}

}  // namespace

CheckedRequest CheckRequest(std::string_view received) { return CheckReceived(received, nullptr); }

// The members given must be those of the first line in received. They are copied, so the caller's
// own stay as they are.
CheckedRequest CheckRequest(std::string_view received,
                            const Expected<std::vector<RequestMember>>& line_members) {
  return CheckReceived(received, &line_members);
}

}  // namespace cardreader
