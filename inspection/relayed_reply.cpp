#include "relayed_reply.h"

#include "exchange/sale_exchange.h"
#include "recording_concealment.h"
#include "replay_connection.h"
#include "wire_recorder.h"

namespace cardreader {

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
