#pragma once

// One request as the simulated terminal received it: the line cut off the connection by the line
// framer, read once. Everything that answers, matches or journals a request reads it from here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/expected.h"
#include "inspection/request_check.h"

namespace cardreader::sim {

/// The device results the terminal gives a request it cannot serve, in place of any outcome
/// that writes a reply (silence and a recording stay as they are).
inline constexpr int kBadRequest = 102;  // not a sale request
inline constexpr int kBadAmount = 104;   // an amount that is not ASCII digits above 0

struct ReceivedRequest {
  std::string line;  // without its line end
  // Or why the line is not one JSON object.
  Expected<std::vector<RequestMember>> members = Unexpected{"no request line was received"};
  /// kBadRequest, kBadAmount, or 0 for a sale the terminal serves.
  int problem = kBadRequest;

  /// The text of member `name` as a JSON reader keeps it; none when it is missing or not a
  /// string.
  std::optional<std::string> Text(std::string_view name) const;
};

/// Reads one request line (without its line end).
ReceivedRequest ReadReceivedRequest(std::string line);

}  // namespace cardreader::sim
