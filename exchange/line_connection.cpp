/*
 * Passes what crosses the wire to the observers in the order they were added, around the
 * ReceiveLine that each kind of connection supplies.
 */
#include "line_connection.h"

#include "wire_observer.h"

namespace cardreader {

ReadResult LineConnection::ReadLine() {
  ReadResult result = ReceiveLine();
  // Observers hear timeouts and failures as well as lines, and before the caller does.
  for (WireObserver* observer : observers_) observer->Read(result, read_timeout_);
  return result;
}

// Without observers the clock is not read: the window's exchanges have none.
void LineConnection::TellSent(std::string_view line) {
  if (observers_.empty()) return;
  // Read once, so that all observers get the same time for one event.
  const Time now = Now();
  for (WireObserver* observer : observers_) observer->Sent(line, now);
}

void LineConnection::TellReceived(std::string_view bytes) {
  if (observers_.empty()) return;
  const Time now = Now();
  for (WireObserver* observer : observers_) observer->Received(bytes, now);
}

void LineConnection::TellEnded(ReplyEnd end) {
  if (observers_.empty()) return;
  const Time now = Now();
  for (WireObserver* observer : observers_) observer->Ended(end, now);
}

}  // namespace cardreader
