#include "relayed_reply.h"

#include "exchange/sale_exchange.h"
#include "replay_connection.h"

namespace cardreader {

std::string ExchangeEndText(const ReceivedReply& reply) {
  if (!reply.reset) return Describe(reply.end, reply.error);
  std::string end = "the service reset the connection instead of closing it, after " +
                    (reply.lines.empty() ? std::string("no line of the reply")
                                         : std::to_string(reply.lines.size()) + " reply lines");
  if (reply.unread_bytes_may_be_lost) end += "; " + std::string(kUnreadBytesMayBeLost);
  return end;
}

ReadReply ReadRelayedReply(const Recording& relayed) {
  ReadReply read;
  ReplayConnection connection(relayed.pieces, relayed.end, relayed.end_pause);
  WireRecorder recorder;
  connection.AddWireObserver(read.reply);
  connection.AddWireObserver(recorder);
  read.reply.end = RunSaleExchange(read.panel, connection, ExchangeLimits{}, &read.reply.error);
  read.end = ExchangeEndText(read.reply);
  read.findings = CheckReply(read.reply);
  // The exchange sent a request of its own over the replay: the recording keeps the relayed one.
  read.recording = recorder.Finish(read.end, connection.Now());
  read.recording.request = relayed.request;
  ConcealCardNumbers(read.recording);
  return read;
}

}  // namespace cardreader
