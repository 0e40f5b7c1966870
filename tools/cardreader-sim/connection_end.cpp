/*
 * Turns each way a connection can end into the fixed text that the journal line carries as its
 * "end".
 */
#include "connection_end.h"

namespace cardreader::sim {

std::string_view EndText(ConnectionEnd end) {
  // No default case, so that a compiler that checks switches over enums can point out an end added
  // without a text.
  switch (end) {
    case ConnectionEnd::kClientClosedBeforeRequest:
      return "client closed before a request";
    case ConnectionEnd::kClientClosedBeforeLineEnd:
      return "client closed before the line end";
    case ConnectionEnd::kRequestTooLong:
      return "request too long";
    // Also the end when the reply was written but met a reset, since the client had closed
    // entirely before it.
    case ConnectionEnd::kClientClosedBeforeReply:
      return "client closed before the reply";
    case ConnectionEnd::kClientClosedAfterReply:
      return "client closed after the reply";
    case ConnectionEnd::kRepliedAndClosed:
      return "replied and closed";
    case ConnectionEnd::kRepliedAndReset:
      return "replied and reset";
    case ConnectionEnd::kServiceUnreachable:
      return "the service could not be reached";
    case ConnectionEnd::kClientReset:
      return "client reset the connection";
    // For an answered connection, only a replay ends so: its first piece was out, its end not yet
    // reached.
    case ConnectionEnd::kClientClosedBeforeEndOfReply:
      return "client closed before the end of the reply";
    case ConnectionEnd::kServiceReset:
      return "service reset the connection";
    case ConnectionEnd::kRelayedToTheEnd:
      return "relayed to the end";
    case ConnectionEnd::kCameBack:
      return "came back through a simulator that forwards to this one";
    case ConnectionEnd::kSimulatorStopped:
      return "simulator stopped";
  }
  // Reached only by a value outside the enumerators; running off the end here would be undefined
  // behaviour.
  return "simulator stopped";
}

}  // namespace cardreader::sim
