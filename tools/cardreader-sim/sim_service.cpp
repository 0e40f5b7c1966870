/*
 * Accepts connections on the loopback address and hands each to an object that answers it or
 * relays it, depending on whether forwarding was given at construction. Open connections sit in a
 * map under a key of their own, and each one's end callback removes it there and lets the listener
 * accept again if it had paused for lack of descriptors. EndAll closes the listener before it
 * stops what is still open.
 */
#include "sim_service.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>
#include <vector>

#include "answered_connection.h"
#include "native_socket.h"
#include "relayed_connection.h"

namespace cardreader::sim {

// The run's port is read from the member `forwarding_`, since the parameter has been moved from;
// this relies on `forwarding_` being declared before `run_`.
SimulatedService::SimulatedService(std::optional<RuleBook> rules,
                                   std::optional<Forwarding> forwarding, QObject* parent)
    : QObject(parent),
      forwarding_(std::move(forwarding)),
      run_(std::move(rules), forwarding_ ? forwarding_->port : 0) {
  run_.OnStopTaking([this] { server_.close(); });
  if (forwarding_) {
    server_.take = [this](qintptr handle) { StartRelay(handle); };
  } else {
    connect(&server_, &QTcpServer::newConnection, this, &SimulatedService::Accept);
  }
}

SimulatedService::SimulatedService(RuleBook rules, QObject* parent)
    : SimulatedService(std::optional<RuleBook>(std::move(rules)), std::nullopt, parent) {}

SimulatedService::SimulatedService(Outcome outcome, QObject* parent)
    : SimulatedService(AnswerEveryRequest(OutcomeAnswer(outcome)), parent) {}

SimulatedService::SimulatedService(Replay replay, QObject* parent)
    : SimulatedService(AnswerEveryRequest({std::make_shared<const Replay>(std::move(replay)),
                                           "replay",
                                           std::chrono::milliseconds(0),
                                           std::chrono::milliseconds(0),
                                           {}}),
                       parent) {}

SimulatedService::SimulatedService(Forwarding forwarding, QObject* parent)
    : SimulatedService(std::nullopt, std::move(forwarding), parent) {}

SimulatedService::~SimulatedService() {
  // As children of this object the connections would be deleted by QObject's destructor, after
  // `run_` is gone, so they are deleted by hand here.
  for (auto& [key, relay] : relayed_) relay->AskToStop();
  // The connections go before the run they report to.
  for (auto& [key, relay] : relayed_) delete relay;
  for (auto& [key, connection] : answered_) delete connection;
}

void SimulatedService::Listener::incomingConnection(qintptr handle) {
  if (take) {
    take(handle);
  } else {
    // Qt's own handling makes the socket and queues it for Accept; a handle given to `take` never
    // enters that queue.
    QTcpServer::incomingConnection(handle);
  }
}

Expected<void> SimulatedService::Listen(quint16 port) {
  // Qt's queue of 50 makes the tills of a parallel CI wait for a retransmitted handshake: the
  // system's own bound holds as many as it allows.
  server_.setListenBacklogSize(SOMAXCONN);
  if (!server_.listen(QHostAddress::LocalHost, port)) {
    return Unexpected{server_.errorString().toStdString()};
  }
  if (const std::optional<std::size_t> left = DescriptorsLeft()) {
    // Room kept for the journal, a recording being written, and what Qt opens of its own; a
    // relayed connection holds two sockets.
    constexpr std::size_t kKept = 16;
    // With 1024 descriptors left, 1008 answered or 504 relayed connections fit. With 16 or fewer
    // left, one is still allowed.
    most_open_ =
        std::max<std::size_t>(1, (*left > kKept ? *left - kKept : 0) / (forwarding_ ? 2 : 1));
  }
  return {};
}

void SimulatedService::TakeOnlyWhatFits() {
  // Once the listener is closed, a connection that ends must not set it accepting again.
  if (!most_open_ || !server_.isListening()) return;
  if (answered_.size() + relayed_.size() >= *most_open_) {
    server_.pauseAccepting();
  } else {
    server_.resumeAccepting();
  }
}

void SimulatedService::Accept() {
  // One signal may stand for several waiting connections, so the queue is emptied each time.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    const std::uint64_t key = ++next_key_;
    answered_[key] = new AnsweredConnection(socket, run_, [this, key] {
      if (const auto found = answered_.find(key); found != answered_.end()) {
        // The callback comes from the connection itself, so its deletion is left to the event
        // loop. The lookup by key makes a second call harmless.
        found->second->deleteLater();
        answered_.erase(found);
        TakeOnlyWhatFits();
      }
    });
    answered_[key]->setParent(this);
  }
  TakeOnlyWhatFits();
}

void SimulatedService::StartRelay(qintptr handle) {
  const std::uint64_t key = ++next_key_;
  // `forwarding_` is set whenever this runs, as `take` is installed only then.
  auto* relay = new RelayedConnection(handle, run_, forwarding_->record_dir, [this, key] {
    if (const auto found = relayed_.find(key); found != relayed_.end()) {
      found->second->deleteLater();
      relayed_.erase(found);
      TakeOnlyWhatFits();
    }
  });
  relay->setParent(this);
  relayed_[key] = relay;
  TakeOnlyWhatFits();
}

void SimulatedService::EndAll() {
  server_.close();
  std::vector<RelayedConnection*> relays;
  for (auto& [key, relay] : relayed_) {
    relay->AskToStop();
    relays.push_back(relay);
  }
  // Every relay has been asked to stop before the first Stop. The pointers are copied because an
  // ending relay erases itself from the map.
  for (RelayedConnection* relay : relays) relay->Stop();
  std::vector<std::uint64_t> open;
  for (const auto& [key, connection] : answered_) open.push_back(key);
  for (const std::uint64_t key : open) {
    // Looked up afresh for each key, since stopping one connection may already have removed
    // another.
    const auto found = answered_.find(key);
    if (found != answered_.end()) found->second->Stop();  // else ended meanwhile
  }
}

}  // namespace cardreader::sim
