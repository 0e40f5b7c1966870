#pragma once

// A stand-in for the card-reader service, to try the tool (or point-of-sale software) without a
// terminal: it listens on 127.0.0.1, reads one sale request line per connection, answers as the
// rules say, one JSON member per line, and closes, as the real service does. A client that shuts
// down its sending side after its request still gets the whole reply.

#include <QHash>
#include <QTcpServer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "journal.h"
#include "outcome.h"
#include "replay.h"
#include "rules.h"

class QTcpSocket;

namespace cardreader::sim {

/// How long a connection held open after its reply stays so when its client had already ended
/// its stream: such a client's close cannot be seen, so the hold ends as a late close's does.
inline constexpr std::chrono::milliseconds kLongestHalfClosedHold = Outcome{}.hold_open;

class SimulatedService final : public QObject {
 public:
  /// Answers every request with `outcome`.
  explicit SimulatedService(Outcome outcome, QObject* parent = nullptr);
  /// Answers each request by playing `replay` back: the same bytes in the same pieces, after
  /// the same pauses (scaled), and the same end: a close, a reset (also for a connection that
  /// broke), or the connection held open until the client closes it.
  explicit SimulatedService(Replay replay, QObject* parent = nullptr);
  /// Answers each request as the first rule that matches it says.
  explicit SimulatedService(RuleBook rules, QObject* parent = nullptr);
  ~SimulatedService() override;

  /// Listens on 127.0.0.1 only; port 0 picks a free one.
  bool Listen(quint16 port);
  quint16 Port() const { return server_.serverPort(); }
  QString ErrorString() const { return server_.errorString(); }

  /// Writes a line for each connection to `journal` once it has ended; `failed` is called when
  /// a line cannot be written.
  void SetJournal(Journal* journal, std::function<void()> failed);
  /// Calls `done` once `requests` requests have come and their connections ended, with whether
  /// any of them had findings; it stops listening then.
  void StopAfter(std::uint64_t requests, std::function<void(bool findings)> done);
  /// Ends every connection still open, journalled as ended by the simulator.
  void EndAll();
  /// Whether any request so far had findings.
  bool AnyFindings() const { return requests_with_findings_ > 0; }
  std::uint64_t RequestsEnded() const { return requests_ended_; }

 private:
  struct Connection {
    std::uint64_t number = 0;
    QString at;
    QByteArray received;
    std::optional<std::uint64_t> request;  // its number, once the request is in
    QByteArray request_line;
    bool holding = false;  // the socket reads nothing more for now (see Hold)
    bool replied = false;  // the reply is out
    bool stopped_sending_before_reply = false;
    std::optional<Choice> choice;
    QString end;  // set when the simulator ends it
  };

  Connection* Find(QTcpSocket* socket);  // null once it has ended
  void Accept();
  void Read(QTcpSocket* socket);
  /// Fills the socket's read buffer with one stand-in byte and leaves room for no more: the
  /// socket then reads nothing from the system, so it does not see the end of the client's
  /// stream, which would close it, while the reply is on its way.
  void Hold(QTcpSocket* socket);
  /// Reads again: what the client sends after its request, and its end.
  void Release(QTcpSocket* socket);
  void AnswerRequest(QTcpSocket* socket);
  void WriteOutcome(QTcpSocket* socket, const Outcome& outcome);
  /// The reply is out: the connection ends as `how` says, or is held open for `hold` (none:
  /// until the client closes). A client that ended its stream before the reply is first given
  /// time to reset it, which tells that it had closed entirely.
  void AfterReply(QTcpSocket* socket, ReplyEnd how,
                  std::optional<std::chrono::milliseconds> hold = std::nullopt);
  void EndReply(QTcpSocket* socket, ReplyEnd how, std::optional<std::chrono::milliseconds> hold);
  /// Closes the connection from this side, reading first what the client sent meanwhile, so
  /// that the close is not turned into a reset by unread bytes.
  void Close(QTcpSocket* socket, const QString& end);
  void Finished(QTcpSocket* socket);

  RuleBook rules_;
  Journal* journal_ = nullptr;
  std::function<void()> journal_failed_;
  std::uint64_t stop_after_ = 0;
  std::function<void(bool)> stopped_;
  std::uint64_t connections_ = 0;
  std::uint64_t requests_ = 0;
  std::uint64_t requests_ended_ = 0;
  std::uint64_t requests_with_findings_ = 0;
  int next_request_id_ = 1;
  // Before the server: its connections, which it destroys with itself, still reach this then.
  QHash<QTcpSocket*, Connection> connections_open_;
  QTcpServer server_;
};

}  // namespace cardreader::sim
