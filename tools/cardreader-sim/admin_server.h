#pragma once

// The admin interface that a till's CI drives between its test cases: HTTP with JSON bodies on
// 127.0.0.1, on the simulator's own event loop, each path a question to the run (RunControl).
// Qt HTTP Server parses the requests; in front of it every connection is guarded here: one
// request per connection, at most kMostAdminRequestBytes of it, whole within
// kAdminRequestTime, from a loopback Host and no web page's Origin. What it answers leaves as
// the journal's lines do, card numbers concealed.

#include <QAbstractHttpServer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "exchange/expected.h"
#include "run_control.h"

class QTcpSocket;

namespace cardreader::sim {

/// A request, head and body together, of more bytes gets status 413: a rules document is far
/// smaller, and nothing beyond it is held.
inline constexpr std::size_t kMostAdminRequestBytes = std::size_t{1} << 20;
/// A connection whose request is not whole by then gets status 408 and is closed, so that a
/// client that stalls holds nothing for long.
inline constexpr std::chrono::milliseconds kAdminRequestTime{10000};
/// The longest POST /requests/wait may wait.
inline constexpr std::uint64_t kLongestWaitMs = 600000;

/// Whether `host`, a Host header's value, names this machine's loopback as the server is reached
/// on it: 127.0.0.1, localhost or [::1], with or without a port. A page that a browser loaded
/// from another name (a DNS rebinding) carries that name and is refused.
bool IsLoopbackHost(std::string_view host);

class AdminServer final : public QAbstractHttpServer {
 public:
  /// Asks `run` what each path wants; `run` outlives the server.
  explicit AdminServer(RunControl& run, QObject* parent = nullptr);
  ~AdminServer() override;

  /// Listens on 127.0.0.1 only; port 0 takes a free one. The port taken, or why not.
  Expected<std::uint16_t> Listen(std::uint16_t port);

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  class Listener;
  class Guard;

  /// Asks the run what the request wants and answers it, at once or (a wait) later.
  void Route(const QHttpServerRequest& request, QTcpSocket* socket, Guard& guard);
  void Wait(const QHttpServerRequest& request, Guard& guard);
  /// Called for every connection as it comes, before Qt HTTP Server sees a byte of it.
  void Watch(QTcpSocket* socket);

  RunControl& run_;
  std::map<QTcpSocket*, Guard*> guards_;  // each connection's, until its socket goes
};

}  // namespace cardreader::sim
