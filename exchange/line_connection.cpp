#include "line_connection.h"

#include "wire_observer.h"

namespace cardreader {

ReadResult LineConnection::ReadLine() {
  ReadResult result = ReceiveLine();
  for (WireObserver* observer : observers_) observer->Read(result, read_timeout_);
  return result;
}

void LineConnection::TellSent(std::string_view line) {
  const Time now = Now();
  for (WireObserver* observer : observers_) observer->Sent(line, now);
}

void LineConnection::TellReceived(std::string_view bytes) {
  const Time now = Now();
  for (WireObserver* observer : observers_) observer->Received(bytes, now);
}

void LineConnection::TellEnded(ReplyEnd end) {
  const Time now = Now();
  for (WireObserver* observer : observers_) observer->Ended(end, now);
}

}  // namespace cardreader
