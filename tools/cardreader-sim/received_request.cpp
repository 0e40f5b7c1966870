#include "received_request.h"

#include <utility>

namespace cardreader::sim {

std::optional<std::string> ReceivedRequest::Text(std::string_view name) const {
  const RequestMember* member = members ? FindMember(*members, name) : nullptr;
  if (member == nullptr || !member->is_string) return std::nullopt;
  return member->value;
}

ReceivedRequest ReadReceivedRequest(std::string line) {
  ReceivedRequest request;
  request.members = RequestMembers(line);
  request.line = std::move(line);
  if (request.Text("ServiceCode") != "1") {
    request.problem = kBadRequest;
  } else {
    // Digits of any length: the amount is passed on as text, never read into a number.
    request.problem = IsWholeAmount(request.Text("Amount").value_or("")) ? 0 : kBadAmount;
  }
  return request;
}

}  // namespace cardreader::sim
