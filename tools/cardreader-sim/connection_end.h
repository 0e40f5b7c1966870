#pragma once

// How a connection ended, one name each: the journal's "end", the summary and the tests read
// these texts, so each is written here once.

#include <string_view>

namespace cardreader::sim {

enum class ConnectionEnd {
  // A connection the simulator answered.
  kClientClosedBeforeRequest,
  kClientClosedBeforeLineEnd,  // a request that never ended its line
  kRequestTooLong,
  kClientClosedBeforeReply,
  kClientClosedBeforeEndOfReply,  // also of a relayed one
  kClientClosedAfterReply,
  kRepliedAndClosed,
  kRepliedAndReset,
  // A connection relayed to a service.
  kServiceUnreachable,
  kClientReset,
  kServiceReset,
  kRelayedToTheEnd,
  kCameBack,  // from this simulator, through another that forwards to it: refused
  // Either: the run ended while it was open.
  kSimulatorStopped,
};

/// The end's text, as the journal writes it.
std::string_view EndText(ConnectionEnd end);

}  // namespace cardreader::sim
