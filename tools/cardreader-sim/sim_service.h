#pragma once

// The simulator's transport: it listens on 127.0.0.1, cuts one request line per connection with
// the core's line framer, carries out the plan that the answer (answer.h) makes for it, and
// journals each connection before it closes it. What to answer is decided there, not here.

#include <QHash>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "answer.h"
#include "exchange/line_framer.h"
#include "journal.h"
#include "outcome.h"
#include "received_request.h"
#include "relay.h"
#include "replay.h"
#include "rules.h"

class QTcpSocket;

namespace cardreader::sim {

/// How long a connection held open after its reply stays so when its client had already ended
/// its stream: such a client's close cannot be seen, so the hold ends as a late close's does.
inline constexpr std::chrono::milliseconds kLongestHalfClosedHold = kHoldOpen;

/// Where a simulator that stands between tills and a real service sends them (--forward), and
/// where it keeps a recording of each connection (none: it keeps none).
struct Forwarding {
  quint16 port = 0;
  QString record_dir;
};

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
  /// Answers nothing itself: relays each connection to the service `forwarding` names, checks
  /// the request and the reply, journals both sides and records the connection.
  explicit SimulatedService(Forwarding forwarding, QObject* parent = nullptr);
  ~SimulatedService() override;

  /// Listens on 127.0.0.1 only; port 0 picks a free one.
  bool Listen(quint16 port);
  quint16 Port() const { return server_.serverPort(); }
  QString ErrorString() const { return server_.errorString(); }

  /// Writes a line for each connection to `journal` before it is closed (or once the client has
  /// ended it).
  void SetJournal(Journal* journal);
  /// Calls `failed`, with what failed and why, when a journal line or a recording cannot be
  /// written.
  void OnKeepFailed(std::function<void(const std::string&)> failed);
  /// Expects exactly `requests` requests: one beyond is answered and is a finding. Calls `done`
  /// once that many have come and every connection has ended; it stops listening then.
  void ExpectRequests(std::uint64_t requests, std::function<void()> done);
  /// Answers the next requests by `rules`, their sequences and counts from the start; a request
  /// already answered keeps its answer.
  void SetRules(RuleBook rules);
  /// Writes a line to the journal for what happened to the run (see EventLine).
  void Note(std::string_view event, std::string_view why = {});
  /// Ends every connection still open, journalled as ended by the simulator, and stops
  /// listening.
  void EndAll();

  /// What the run found besides each request's findings: requests beyond or short of those
  /// expected, rules used more or less often than they must be.
  std::vector<std::string> RunFindings() const;
  /// Whether the run has a finding: in a request, or of the run.
  bool AnyFindings() const { return requests_with_findings_ > 0 || !RunFindings().empty(); }
  /// The summary of the run: requests, each rule's count, the findings of the run.
  std::vector<std::string> Summary() const;
  std::uint64_t RequestsEnded() const { return requests_ended_; }

 private:
  struct Connection {
    std::uint64_t number = 0;
    QString at;
    std::string received;  // as much as is kept of what the client sent
    LineFramer framer;
    std::optional<std::uint64_t> request;  // its number, once the request is in
    std::optional<ReceivedRequest> request_read;
    std::optional<Plan> plan;
    bool holding = false;   // the socket reads nothing more for now (see Hold)
    bool replying = false;  // the reply's first bytes are out
    bool replied = false;   // the reply is out
    bool stopped_sending_before_reply = false;
    bool journalled = false;
    QString end;  // set when the simulator ends it
  };

  /// A server that hands each connection's socket to `take` instead, when it is set.
  class Listener final : public QTcpServer {
   public:
    std::function<void(qintptr)> take;

   protected:
    void incomingConnection(qintptr handle) override;
  };

  /// One connection relayed on a thread of its own (relay.h).
  struct RelayRun {
    std::uint64_t number = 0;
    QString at;
    std::optional<std::uint64_t> request;  // its number, once the request is in
    std::atomic<bool> stop{false};
    Relayed relayed;  // the thread's, until it has been joined
    std::thread thread;
  };

  Connection* Find(QTcpSocket* socket);  // null once it has ended
  void Accept();
  void StartRelay(qintptr handle);
  /// Joins the relay's thread and journals, checks and records what crossed it.
  void RelayEnded(std::uint64_t number);
  /// The next request's number, its check, and an unexpected request found (standard error and
  /// the entry's findings).
  void CheckRequestOf(JournalEntry& entry);
  /// Writes `recording` to a new file in the record folder: its path, or (second) what failed.
  std::variant<std::string, std::string> KeepRecording(const RelayRun& relay,
                                                       const Recording& recording);
  void WriteToJournal(const std::string& line);
  void KeepFailed(const std::string& what);
  /// Ends the run once every expected request has ended and no connection is open.
  void EndIfDone();
  void Read(QTcpSocket* socket);
  void Keep(Connection& connection, const QByteArray& bytes);
  /// Fills the socket's read buffer with one stand-in byte and leaves room for no more: the
  /// socket then reads nothing from the system, so it does not see the end of the client's
  /// stream, which would close it, while the reply is on its way.
  void Hold(QTcpSocket* socket);
  /// Reads again: what the client sends after its request, and its end.
  void Release(QTcpSocket* socket);
  void AnswerRequest(QTcpSocket* socket, std::string line);
  void CarryOut(QTcpSocket* socket);
  /// The reply is out: the connection ends as `how` says, or is held open for `hold` (none:
  /// until the client closes). A client that ended its stream before the reply is first given
  /// time to reset it, which tells that it had closed entirely.
  void AfterReply(QTcpSocket* socket, ReplyEnd how,
                  std::optional<std::chrono::milliseconds> hold = std::nullopt);
  void WaitForClient(QTcpSocket* socket, ReplyEnd how,
                     std::optional<std::chrono::milliseconds> hold,
                     std::chrono::steady_clock::time_point since);
  void EndReply(QTcpSocket* socket, ReplyEnd how, std::optional<std::chrono::milliseconds> hold);
  /// Closes the connection from this side, reading first what the client sent meanwhile, so
  /// that the close is not turned into a reset by unread bytes.
  void Close(QTcpSocket* socket, const QString& end);
  /// Journals the connection and resets it.
  void Reset(QTcpSocket* socket, const QString& end);
  /// Writes the connection's journal line, once, before it is closed.
  void Journalize(QTcpSocket* socket);
  void Finished(QTcpSocket* socket);

  std::optional<Forwarding> forwarding_;
  std::map<std::uint64_t, std::unique_ptr<RelayRun>> relays_;
  std::shared_ptr<const RuleBook> rules_;
  Tally tally_;
  Journal* journal_ = nullptr;
  std::function<void(const std::string&)> keep_failed_;
  std::uint64_t unreachable_ = 0;  // relayed connections that found no service
  std::string unreachable_why_;    // the system's words for the last of them
  std::uint64_t came_back_ = 0;    // relayed connections that came back from a loop of relays
  std::optional<std::string> failed_while_relaying_;  // what failed, until the relays have ended
  std::uint64_t expected_ = 0;
  std::function<void()> done_;
  bool ended_ = false;
  std::uint64_t connections_ = 0;
  std::uint64_t requests_ = 0;
  std::uint64_t requests_ended_ = 0;
  std::uint64_t requests_with_findings_ = 0;
  // Before the server: its connections, which it destroys with itself, still reach this then.
  QHash<QTcpSocket*, Connection> connections_open_;
  Listener server_;
};

}  // namespace cardreader::sim
