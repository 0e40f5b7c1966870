#include "sim_service.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#ifdef _WIN32
#include <winsock2.h>
using SocketHandle = SOCKET;
#else
#include <sys/socket.h>
using SocketHandle = int;
#endif

#include <algorithm>
#include <cstdio>

#include "exchange/line_connection.h"

namespace cardreader::sim {

namespace {

/// The most a connection's reading keeps: the longest request line with its line end, and as
/// much again of what follows it.
constexpr qint64 kLongestRequest = static_cast<qint64>(kMaxLineBytes) + 2;
constexpr qint64 kMostKept = 2 * kLongestRequest;

SocketHandle Handle(QTcpSocket* socket) {
  return static_cast<SocketHandle>(socket->socketDescriptor());
}

// Ends the connection with a reset instead of a close, once every byte is out: the system sends
// RST when a socket that lingers for no time is closed.
void ResetWhenWritten(QTcpSocket* socket) {
  if (socket->bytesToWrite() > 0) {
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
      if (socket->bytesToWrite() == 0) ResetWhenWritten(socket);
    });
    return;
  }
  const linger no_linger{1, 0};
  setsockopt(Handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&no_linger),
             sizeof no_linger);
  socket->abort();
}

// Whether the client has ended its stream (shut down its sending side, or closed), with
// nothing unread before the end: a look at the system's socket that reads nothing.
bool ClientStoppedSending(QTcpSocket* socket) {
  char next = 0;
#ifdef _WIN32
  return recv(Handle(socket), &next, 1, MSG_PEEK) == 0;
#else
  return recv(Handle(socket), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
#endif
}

// Whether the connection has been reset: an error waits on the system's socket, or a send of no
// bytes fails (under Wine the error itself may have been taken by the emulation; the closed
// socket stays). A client that closed entirely (not only its sending side) answers the reply
// with a reset.
bool ResetByClient(QTcpSocket* socket) {
  int error = 0;
#ifdef _WIN32
  int size = sizeof error;
  constexpr int kNoSignal = 0;
#else
  socklen_t size = sizeof error;
  constexpr int kNoSignal = MSG_NOSIGNAL;
#endif
  if (getsockopt(Handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) ==
          0 &&
      error != 0) {
    return true;
  }
  const char nothing = 0;
  return send(Handle(socket), &nothing, 0, kNoSignal) < 0;
}

/// How long after its reply a client that had ended its stream may take to reset it: on
/// loopback, the client's system answers at once.
constexpr std::chrono::milliseconds kResetWait{100};

std::string ToStd(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

SimulatedService::SimulatedService(RuleBook rules, QObject* parent)
    : QObject(parent), rules_(std::move(rules)) {
  connect(&server_, &QTcpServer::newConnection, this, &SimulatedService::Accept);
}

SimulatedService::SimulatedService(Outcome outcome, QObject* parent)
    : SimulatedService(AnswerEveryRequest(OutcomeAnswer(outcome)), parent) {}

SimulatedService::SimulatedService(Replay replay, QObject* parent)
    : SimulatedService(
          AnswerEveryRequest({std::make_shared<const Replay>(std::move(replay)), "replay",
                              std::chrono::milliseconds(0), std::chrono::milliseconds(0)}),
          parent) {}

SimulatedService::~SimulatedService() {
  // The connections go with the server; none of them reaches this any more.
  for (auto it = connections_open_.begin(); it != connections_open_.end(); ++it) {
    QObject::disconnect(it.key(), nullptr, this, nullptr);
  }
}

bool SimulatedService::Listen(quint16 port) {
  return server_.listen(QHostAddress::LocalHost, port);
}

void SimulatedService::SetJournal(Journal* journal, std::function<void()> failed) {
  journal_ = journal;
  journal_failed_ = std::move(failed);
}

void SimulatedService::StopAfter(std::uint64_t requests, std::function<void(bool)> done) {
  stop_after_ = requests;
  stopped_ = std::move(done);
}

SimulatedService::Connection* SimulatedService::Find(QTcpSocket* socket) {
  const auto found = connections_open_.find(socket);
  return found == connections_open_.end() ? nullptr : &*found;
}

void SimulatedService::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    Connection& connection = connections_open_[socket];
    connection.number = ++connections_;
    connection.at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // Bounds what a client can make the simulator hold, before and after its one request.
    socket->setReadBufferSize(kLongestRequest);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Finished(socket); });
  }
}

void SimulatedService::Read(QTcpSocket* socket) {
  Connection* open = Find(socket);
  if (open == nullptr || open->holding) return;
  Connection& connection = *open;
  const QByteArray bytes = socket->readAll();
  // After the request, what the client sends is kept for the journal and the check, unread by
  // the service; a client that sends more than that is not listened to any further.
  connection.received += bytes.left(std::max<qsizetype>(0, kMostKept - connection.received.size()));
  if (connection.request) return;
  const qsizetype end = connection.received.indexOf('\n');
  if (end >= 0) {
    connection.request_line = connection.received.left(end);
    if (connection.request_line.endsWith('\r')) connection.request_line.chop(1);
    AnswerRequest(socket);
  } else if (connection.received.size() >= kLongestRequest) {
    connection.end = "request too long";
    socket->abort();  // a line that never ends is no request
  }
}

void SimulatedService::Hold(QTcpSocket* socket) {
  Connection& connection = *Find(socket);
  connection.holding = true;
  socket->ungetChar('\n');  // a stand-in: what was read is kept already
  socket->setReadBufferSize(1);
}

void SimulatedService::Release(QTcpSocket* socket) {
  Connection& connection = *Find(socket);
  if (!connection.holding) return;
  connection.holding = false;
  socket->getChar(nullptr);  // the stand-in
  socket->setReadBufferSize(kLongestRequest);
}

void SimulatedService::AnswerRequest(QTcpSocket* socket) {
  Connection& connection = *Find(socket);
  connection.request = ++requests_;
  RequestFacts facts;
  facts.number = *connection.request;
  if (const auto members = ReadRequestMembers(ToStd(connection.request_line))) {
    for (const char* name : {"Amount", "PcID"}) {
      const RequestMember* member = FindMember(*members, name);
      if (member == nullptr || !member->is_string) continue;
      (name == std::string_view("Amount") ? facts.amount : facts.pc_id) = member->value;
    }
  }
  connection.choice = rules_.Choose(facts);
  const Answer& answer = *connection.choice->answer;
  if (const auto* outcome = std::get_if<Outcome>(&answer.reply);
      outcome != nullptr && outcome->kind == Outcome::Kind::kSilent) {
    return;  // holds the line open and says nothing, until the client gives up
  }
  Hold(socket);
  QTimer::singleShot(connection.choice->delay, socket, [this, socket] {
    Connection* delayed = Find(socket);
    if (delayed == nullptr) return;
    delayed->stopped_sending_before_reply = ClientStoppedSending(socket);
    const Answer& chosen = *delayed->choice->answer;
    if (const auto* outcome = std::get_if<Outcome>(&chosen.reply)) {
      WriteOutcome(socket, *outcome);
      return;
    }
    const auto replay = std::get<std::shared_ptr<const Replay>>(chosen.reply);
    // Each piece its own segment, as it came from the service.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    PlayPieces(socket, replay,
               [this, socket, end = replay->recording.end] { AfterReply(socket, end); });
  });
}

void SimulatedService::WriteOutcome(QTcpSocket* socket, const Outcome& outcome) {
  Connection& connection = *Find(socket);
  socket->write(
      ReplyFor(connection.request_line, outcome, next_request_id_++, QDateTime::currentDateTime()));
  socket->flush();
  if (outcome.flaw == Outcome::Flaw::kLateClose) {
    AfterReply(socket, ReplyEnd::kOpen, outcome.hold_open);
  } else {
    AfterReply(socket, ReplyEnd::kClosed);
  }
}

void SimulatedService::AfterReply(QTcpSocket* socket, ReplyEnd how,
                                  std::optional<std::chrono::milliseconds> hold) {
  Connection* open = Find(socket);
  if (open == nullptr) return;
  if (!open->stopped_sending_before_reply) {
    open->replied = true;
    EndReply(socket, how, hold);
    return;
  }
  // The client ended its stream before the reply: it shut down its sending side, or closed
  // entirely, which TCP does not tell apart until the reply comes to a closed socket and is
  // answered with a reset.
  QTimer::singleShot(kResetWait, socket, [this, socket, how, hold] {
    Connection* waited = Find(socket);
    if (waited == nullptr) return;  // ended meanwhile: its end is journalled already
    if (ResetByClient(socket)) {
      waited->end = "client closed before the reply";
      socket->abort();
      Finished(socket);
      return;
    }
    waited->replied = true;
    EndReply(socket, how, hold.value_or(kLongestHalfClosedHold));
  });
}

void SimulatedService::EndReply(QTcpSocket* socket, ReplyEnd how,
                                std::optional<std::chrono::milliseconds> hold) {
  Connection& connection = *Find(socket);
  switch (how) {
    case ReplyEnd::kClosed:
      Close(socket, "replied and closed");
      return;
    case ReplyEnd::kReset:
    case ReplyEnd::kBroken:
    case ReplyEnd::kRefused:  // a connection once accepted can only be reset
      connection.end = "replied and reset";
      ResetWhenWritten(socket);
      return;
    case ReplyEnd::kOpen:
      // A client still sending is read again, so that its close ends the hold; one that has
      // ended its stream stays held, since reading its end would close the socket.
      if (!connection.stopped_sending_before_reply) Release(socket);
      if (hold) {
        QTimer::singleShot(*hold, socket, [this, socket] {
          if (Find(socket) != nullptr) Close(socket, "replied and closed");
        });
      }
      return;
  }
}

void SimulatedService::Close(QTcpSocket* socket, const QString& end) {
  Find(socket)->end = end;
  Release(socket);
  // What the client sent meanwhile is read now; reading its end closes the socket as a close
  // from this side would.
  socket->waitForReadyRead(0);
  if (Find(socket) != nullptr && socket->state() == QAbstractSocket::ConnectedState) {
    socket->disconnectFromHost();
  }
}

void SimulatedService::Finished(QTcpSocket* socket) {
  const auto found = connections_open_.find(socket);
  if (found == connections_open_.end()) return;
  Connection connection = *found;
  connections_open_.erase(found);
  socket->deleteLater();

  JournalEntry entry;
  entry.connection = connection.number;
  entry.at = connection.at.toStdString();
  entry.received = ToStd(connection.received);
  if (!connection.request && !connection.received.isEmpty()) {
    // A request without its line end: no service reads it as a line, but it counts, with what
    // the check finds in it.
    connection.request = ++requests_;
    if (connection.end.isEmpty()) connection.end = "client closed before the line end";
  }
  entry.request = connection.request;
  if (connection.request) entry.checked = CheckRequest(entry.received);
  if (connection.choice) {
    entry.rule = connection.choice->rule;
    entry.answer = connection.choice->answer->name;
    // An outcome that answers gives way to the terminal's own answer to what it cannot serve;
    // silence and a recording do not.
    const auto* outcome = std::get_if<Outcome>(&connection.choice->answer->reply);
    if (outcome != nullptr && outcome->kind != Outcome::Kind::kSilent) {
      if (const int problem = RequestProblem(connection.request_line)) {
        entry.rule_answer = entry.answer;
        entry.answer = "device:" + std::to_string(problem);
        if (problem == kBadAmount) {
          for (RequestFinding& finding : entry.checked->findings) {
            if (finding.no_amount) {
              finding.text += "; the simulator answers device result " + std::to_string(problem) +
                              " (bad amount)";
            }
          }
        }
      }
    }
    entry.delay_ms = connection.choice->delay.count();
  }
  if (!connection.end.isEmpty()) {
    entry.end = connection.end.toStdString();
  } else if (!connection.request) {
    entry.end = "client closed before a request";
  } else if (!connection.replied) {
    entry.end = "client closed before the reply";
  } else {
    entry.end = "client closed after the reply";
  }
  entry.stopped_sending_before_reply = connection.stopped_sending_before_reply;
  if (entry.checked) {
    for (const RequestFinding& finding : entry.checked->findings) {
      std::fprintf(stderr, "cardreader-sim: %s\n", FindingLine(*entry.request, finding).c_str());
    }
    std::fflush(stderr);
    if (!entry.checked->findings.empty()) ++requests_with_findings_;
  }
  if (journal_ != nullptr && !journal_->Write(entry) && journal_failed_) journal_failed_();
  if (connection.request && ++requests_ended_ == stop_after_ && stopped_) {
    server_.close();
    stopped_(AnyFindings());
  }
}

void SimulatedService::EndAll() {
  for (QTcpSocket* socket : connections_open_.keys()) {
    Connection* open = Find(socket);
    if (open == nullptr) continue;  // ended meanwhile
    open->end = "simulator stopped";
    // Whether the client had ended its stream, closing or only shutting down its sending side:
    // without a reply written, TCP tells no more.
    if (!open->replied) open->stopped_sending_before_reply = ClientStoppedSending(socket);
    socket->abort();
    Finished(socket);
  }
}

}  // namespace cardreader::sim
