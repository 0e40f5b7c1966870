#pragma once

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

#include "exchange/line_connection.h"
#include "exchange/line_framer.h"
#include "exchange/wire_observer.h"

namespace cardreader {

/// The line connection on QtNetwork, for the thread of a Qt event loop (the window's).
///
/// Every wait runs a local event loop, so the window keeps painting and timers keep running
/// while the exchange waits; holding back the operator's input meanwhile is the window's job.
/// Waits end as soon as the socket reports something or the time is up; before each wait the
/// socket is looked at once, without waiting, and a long wait is cut into short ones with a look
/// between, which finds a reply and a reset that some systems (Wine's) never report. The read
/// buffer is bounded, so a peer that floods the connection cannot grow memory without limit.
class TcpLineConnection final : public LineConnection {
 public:
  TcpLineConnection();
  ~TcpLineConnection() override;

  bool Connect(std::string_view host, std::uint16_t port) override;
  bool WriteLine(std::string_view text) override;

  /// Drops the connection at once, from inside a wait too: the pending and every later call
  /// fail. For a window that is closing while an exchange runs.
  void Abort();

 private:
  enum class Wake { kSocket, kTimedOut, kInterrupted };
  /// Runs a local event loop until the socket emits a signal, the timeout passes, or the loop
  /// is ended from outside (Abort, or the application quitting).
  Wake WaitForSocket(std::chrono::milliseconds timeout);
  ReadResult ReceiveLine() override;

  // Declared before the socket so that they outlive it: its last signals still reach them.
  QEventLoop wait_loop_;
  QTimer wait_timer_;
  QTcpSocket socket_;
  LineFramer framer_;
  bool aborted_ = false;
  bool ended_ = false;  // the peer's end was told
};

}  // namespace cardreader
