#pragma once

// The simulator's service: it listens on 127.0.0.1 and gives each connection to a connection of
// its kind, answered by the simulator (answered_connection.h) or relayed to a real service
// (relayed_connection.h); the run (run.h) adds up what they hand in.

#include <QString>
#include <QTcpServer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "exchange/expected.h"
#include "outcome.h"
#include "replay.h"
#include "rules.h"
#include "run.h"

namespace cardreader::sim {

class AnsweredConnection;
class RelayedConnection;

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

  /// Listens on 127.0.0.1 only; port 0 picks a free one. Else the system's reason.
  Expected<void> Listen(quint16 port);
  quint16 Port() const { return server_.serverPort(); }

  /// What the connections add up to: counts, rules, journal, summary.
  Run& TheRun() { return run_; }
  const Run& TheRun() const { return run_; }

  /// Ends every connection still open, journalled as ended by the simulator, and stops
  /// listening.
  void EndAll();

 private:
  /// A server that hands each connection's socket to `take` instead, when it is set.
  class Listener final : public QTcpServer {
   public:
    std::function<void(qintptr)> take;

   protected:
    void incomingConnection(qintptr handle) override;
  };

  SimulatedService(std::optional<RuleBook> rules, std::optional<Forwarding> forwarding,
                   QObject* parent);
  void Accept();
  void StartRelay(qintptr handle);
  /// Takes no new connection while as many are open as descriptors allow, and takes them again
  /// once one has ended: at the system's limit, Qt would try again without end, a core spent.
  void TakeOnlyWhatFits();

  std::optional<Forwarding> forwarding_;
  Run run_;
  std::uint64_t next_key_ = 0;
  std::optional<std::size_t> most_open_;                   // none: as many as come
  std::map<std::uint64_t, AnsweredConnection*> answered_;  // open, children of this
  std::map<std::uint64_t, RelayedConnection*> relayed_;    // open, children of this
  Listener server_;
};

}  // namespace cardreader::sim
