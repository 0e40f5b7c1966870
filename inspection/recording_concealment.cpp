#include "recording_concealment.h"

#include "exchange/card_number.h"

namespace cardreader {

void FinishRecording(Recording& recording, std::string exchange_end) {
  recording.exchange_end = std::move(exchange_end);
  ConcealCardNumbers(recording);
}

void ConcealCardNumbers(Recording& recording) {
  ConcealedText request = ConcealCardNumbers(recording.request);
  recording.request = std::move(request.text);

  // A number may be cut across pieces, so the reply is looked at whole, line by line.
  std::string reply;
  for (const ReplyPiece& piece : recording.pieces) reply += piece.bytes;
  const ConcealedText concealed = ConcealCardNumbersByLine(reply);
  std::size_t at = 0;
  for (ReplyPiece& piece : recording.pieces) {
    piece.bytes = concealed.text.substr(at, piece.bytes.size());
    at += piece.bytes.size();
  }
  recording.concealed_card_numbers = request.count + concealed.count;
}

}  // namespace cardreader
