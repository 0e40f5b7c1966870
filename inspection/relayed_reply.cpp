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

ReadReply ReadRecordedReply(const Recording& recording) {
  ReadReply read;
  ReplayConnection connection(recording.pieces, recording.end, recording.end_pause);
  connection.AddWireObserver(read.reply);
  read.reply.end = RunSaleExchange(read.panel, connection, {}, &read.reply.error);
  read.end = ExchangeEndText(read.reply);
  if (read.reply.end != ExchangeEnd::kConnectFailed) read.findings = CheckReply(read.reply);
  return read;
}

}  // namespace cardreader
