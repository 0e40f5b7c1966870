#pragma once

// What a client sent on one connection, read and compared with the request this tool sends (the
// reference request): every difference a service might trip on is a finding. Standard C++ only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/card_number.h"
#include "exchange/expected.h"

namespace cardreader {

/// One member of a request object, in the order it stood.
struct RequestMember {
  std::string name;
  std::string value;  // a string's text; any other value as its JSON text (1000, null, [1])
  bool is_string = false;
  friend bool operator==(const RequestMember&, const RequestMember&) = default;
};

/// The members of a request line, in their order and duplicates included, or why the line is
/// not one JSON object (`end` kCut for a line cut short).
Expected<std::vector<RequestMember>> RequestMembers(std::string_view line,
                                                    TextEnd end = TextEnd::kWhole);

/// The member a JSON reader keeps for `name`: the last of that name, or null.
const RequestMember* FindMember(const std::vector<RequestMember>& members, std::string_view name);

/// Whether `amount` is an amount to charge: ASCII digits only, not all zeros.
bool IsWholeAmount(std::string_view amount);

struct RequestFinding {
  int line = 1;        // 1: the request line; 2 and on: what came after it
  std::string member;  // the member it is about; empty for the line as a whole
  std::string text;    // what differs, and what the reference has
  friend bool operator==(const RequestFinding&, const RequestFinding&) = default;
};

struct CheckedRequest {
  std::string line;  // the request line, without its line end
  bool has_line_end = false;
  std::string after;  // what came after the request line's LF
  std::optional<std::vector<RequestMember>> members;
  std::vector<RequestFinding> findings;
};

/// Reads what a client sent on one connection (`received`: every byte, the request line first)
/// and compares it with the reference request: its members, their order and spelling, the forms
/// of their values, one line of 7-bit ASCII ended by CR LF and nothing after it. Blanks between
/// JSON tokens are no finding: a JSON reader skips them, and the reference itself has one before
/// a colon.
CheckedRequest CheckRequest(std::string_view received);

/// The same, with the members of the request line already read (RequestMembers of the line, as
/// the simulator reads them to answer): a line that ended is not read again.
CheckedRequest CheckRequest(std::string_view received,
                            const Expected<std::vector<RequestMember>>& line_members);

}  // namespace cardreader
