#include "sim_service.h"

#include <QDate>
#include <QDateTime>
#include <QTcpSocket>
#include <QTime>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <variant>

#include "exchange/card_number.h"
#include "exchange/guarded_text.h"
#include "exchange/line_connection.h"
#include "inspection/relayed_reply.h"
#include "native_socket.h"
#include "say.h"

namespace cardreader::sim {

namespace {

/// What a socket reads ahead of the line framer, and the most a connection keeps for the journal
/// and the check: the longest request line with its line end, and as much again of what follows.
constexpr qint64 kReadAhead = static_cast<qint64>(kMaxLineBytes) + 2;
constexpr std::size_t kMostKept = 2 * kReadAhead;

NativeSocket Handle(QTcpSocket* socket) {
  return static_cast<NativeSocket>(socket->socketDescriptor());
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
  ResetOnClose(Handle(socket));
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

/// How long after its reply a client that had ended its stream may take to reset it: on
/// loopback, the client's system answers at once.
constexpr std::chrono::milliseconds kResetWait{100};
constexpr std::chrono::milliseconds kResetLook{1};

std::string ReplyDate() { return QDate::currentDate().toString("yyyy/MM/dd").toStdString(); }
std::string ReplyTime() { return QTime::currentTime().toString("HH:mm:ss").toStdString(); }

}  // namespace

SimulatedService::SimulatedService(RuleBook rules, QObject* parent)
    : QObject(parent), rules_(std::make_shared<const RuleBook>(std::move(rules))) {
  connect(&server_, &QTcpServer::newConnection, this, &SimulatedService::Accept);
}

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
    : SimulatedService(RuleBook({}, Rule{"forward", {}, {}, false, std::nullopt}), parent) {
  forwarding_ = std::move(forwarding);
  server_.take = [this](qintptr handle) { StartRelay(handle); };
}

SimulatedService::~SimulatedService() {
  for (auto& [number, relay] : relays_) relay->stop = true;
  for (auto& [number, relay] : relays_) relay->thread.join();
  // The connections go with the server; none of them reaches this any more.
  for (auto it = connections_open_.begin(); it != connections_open_.end(); ++it) {
    QObject::disconnect(it.key(), nullptr, this, nullptr);
  }
}

void SimulatedService::Listener::incomingConnection(qintptr handle) {
  if (take) {
    take(handle);
  } else {
    QTcpServer::incomingConnection(handle);
  }
}

bool SimulatedService::Listen(quint16 port) {
  // Qt's queue of 50 makes the tills of a parallel CI wait for a retransmitted handshake: the
  // system's own bound holds as many as it allows.
  server_.setListenBacklogSize(SOMAXCONN);
  return server_.listen(QHostAddress::LocalHost, port);
}

void SimulatedService::SetJournal(Journal* journal) { journal_ = journal; }

void SimulatedService::OnKeepFailed(std::function<void(const std::string&)> failed) {
  keep_failed_ = std::move(failed);
}

void SimulatedService::ExpectRequests(std::uint64_t requests, std::function<void()> done) {
  expected_ = requests;
  done_ = std::move(done);
}

void SimulatedService::SetRules(RuleBook rules) {
  rules_ = std::make_shared<const RuleBook>(std::move(rules));
  tally_ = Tally{};
}

void SimulatedService::Note(std::string_view event, std::string_view why) {
  if (journal_ == nullptr) return;
  const std::string at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
  WriteToJournal(EventLine(at, event, why));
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
    socket->setReadBufferSize(kReadAhead);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Finished(socket); });
  }
}

void SimulatedService::Keep(Connection& connection, const QByteArray& bytes) {
  const std::size_t room = kMostKept - std::min(kMostKept, connection.received.size());
  connection.received.append(bytes.constData(),
                             std::min(room, static_cast<std::size_t>(bytes.size())));
}

void SimulatedService::Read(QTcpSocket* socket) {
  Connection* open = Find(socket);
  if (open == nullptr || open->holding) return;
  Connection& connection = *open;
  const QByteArray bytes = socket->readAll();
  // After the request, what the client sends is kept for the journal and the check, unread by
  // the service; a client that sends more than that is not listened to any further.
  Keep(connection, bytes);
  if (connection.request) return;
  connection.framer.Append(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  std::optional<ReadResult> line = connection.framer.TakeLine();
  if (!line) return;
  if (line->status == ReadStatus::kTooLong) {
    Reset(socket, "request too long");  // a line that never ends is no request
    return;
  }
  AnswerRequest(socket, std::move(line->bytes));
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
  socket->setReadBufferSize(kReadAhead);
}

void SimulatedService::AnswerRequest(QTcpSocket* socket, std::string line) {
  Connection& connection = *Find(socket);
  connection.request = ++requests_;
  connection.request_read = ReadReceivedRequest(std::move(line));
  connection.plan = PlanAnswer(*connection.request_read, *connection.request, *rules_, tally_,
                               {0, ReplyDate(), ReplyTime()});
  if (connection.plan->kind == Plan::Kind::kSilent) {
    return;  // holds the line open and says nothing, until the client gives up
  }
  Hold(socket);
  QTimer::singleShot(connection.plan->delay, socket, [this, socket] { CarryOut(socket); });
}

void SimulatedService::CarryOut(QTcpSocket* socket) {
  Connection* open = Find(socket);
  if (open == nullptr) return;
  open->stopped_sending_before_reply = ClientStoppedSending(socket);
  const Plan& plan = *open->plan;
  if (plan.kind == Plan::Kind::kReply) {
    socket->write(plan.reply.data(), static_cast<qint64>(plan.reply.size()));
    socket->flush();
    if (plan.hold) {
      AfterReply(socket, ReplyEnd::kOpen, plan.hold);
    } else {
      AfterReply(socket, ReplyEnd::kClosed);
    }
    return;
  }
  // Each piece its own segment, as it came from the service.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  PlayPieces(
      socket, plan.replay,
      [this, socket] {
        if (Connection* playing = Find(socket)) playing->replying = true;
      },
      [this, socket, end = plan.replay->recording.end] { AfterReply(socket, end); });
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
  // answered with a reset, or to an open one and is acknowledged.
  WaitForClient(socket, how, hold, std::chrono::steady_clock::now());
}

void SimulatedService::WaitForClient(QTcpSocket* socket, ReplyEnd how,
                                     std::optional<std::chrono::milliseconds> hold,
                                     std::chrono::steady_clock::time_point since) {
  Connection* waited = Find(socket);
  if (waited == nullptr) return;  // ended meanwhile: its end is journalled already
  // Acknowledged first: a reset also empties what waits to be acknowledged.
  const bool acknowledged = AllAcknowledged(Handle(socket));
  if (ResetByPeer(Handle(socket))) {
    waited->end = "client closed before the reply";
    Journalize(socket);
    socket->abort();
    Finished(socket);
    return;
  }
  if (acknowledged || std::chrono::steady_clock::now() - since >= kResetWait) {
    waited->replied = true;
    EndReply(socket, how, hold.value_or(kLongestHalfClosedHold));
    return;
  }
  QTimer::singleShot(kResetLook, socket,
                     [this, socket, how, hold, since] { WaitForClient(socket, how, hold, since); });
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
      Journalize(socket);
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
  Connection& connection = *Find(socket);
  connection.end = end;
  Release(socket);
  // What the client sent meanwhile is taken now, from Qt's buffer and then from the system's,
  // up to its end if it has ended its stream, so that the close is not turned into a reset by
  // unread bytes. Qt never reads that end, which would close the socket at once: the journal
  // line goes out first, and is in the file when the client sees the close.
  Keep(connection, socket->readAll());
  char buffer[4096];
  // Bounded: a client that keeps sending gets a reset rather than holding the simulator.
  for (std::size_t taken = 0; taken < kMostKept; taken += sizeof buffer) {
#ifdef _WIN32
    const int got = recv(Handle(socket), buffer, sizeof buffer, 0);  // the socket never blocks
#else
    const ssize_t got = recv(Handle(socket), buffer, sizeof buffer, MSG_DONTWAIT);
#endif
    if (got <= 0) break;
    Keep(connection, QByteArray(buffer, static_cast<qsizetype>(got)));
  }
  Journalize(socket);
  socket->disconnectFromHost();
}

void SimulatedService::Reset(QTcpSocket* socket, const QString& end) {
  Find(socket)->end = end;
  Journalize(socket);
  socket->abort();
}

void SimulatedService::Journalize(QTcpSocket* socket) {
  Connection* open = Find(socket);
  if (open == nullptr || open->journalled) return;
  Connection& connection = *open;
  connection.journalled = true;
  if (!connection.holding && socket->isOpen()) Keep(connection, socket->readAll());

  JournalEntry entry;
  entry.connection = connection.number;
  entry.at = connection.at.toStdString();
  entry.received = connection.received;
  if (!connection.request && !connection.received.empty()) {
    // A request without its line end: no service reads it as a line, but it counts, with what
    // the check finds in it.
    connection.request = ++requests_;
    if (connection.end.isEmpty()) connection.end = "client closed before the line end";
  }
  entry.request = connection.request;
  if (entry.request) CheckRequestOf(entry);
  if (connection.plan) {
    entry.rule = connection.plan->rule;
    entry.answer = connection.plan->answer;
    entry.rule_answer = connection.plan->rule_answer;
    entry.delay_ms = connection.plan->delay.count();
  }
  if (!connection.end.isEmpty()) {
    entry.end = connection.end.toStdString();
  } else if (!connection.request) {
    entry.end = "client closed before a request";
  } else if (!connection.replied) {
    entry.end = connection.replying ? "client closed before the end of the reply"
                                    : "client closed before the reply";
  } else {
    entry.end = "client closed after the reply";
  }
  entry.stopped_sending_before_reply = connection.stopped_sending_before_reply;
  if (entry.checked && !entry.checked->findings.empty()) ++requests_with_findings_;
  WriteToJournal(JournalLine(entry));
}

void SimulatedService::Finished(QTcpSocket* socket) {
  Journalize(socket);
  const auto found = connections_open_.find(socket);
  if (found == connections_open_.end()) return;
  const bool had_request = found->request.has_value();
  connections_open_.erase(found);
  socket->deleteLater();
  if (had_request) ++requests_ended_;
  EndIfDone();
}

void SimulatedService::EndIfDone() {
  if (expected_ > 0 && requests_ended_ >= expected_ && connections_open_.isEmpty() &&
      relays_.empty() && !ended_) {
    ended_ = true;
    server_.close();
    if (done_) done_();
  }
}

void SimulatedService::EndAll() {
  server_.close();
  for (auto& [number, relay] : relays_) relay->stop = true;
  while (!relays_.empty()) RelayEnded(relays_.begin()->first);
  for (QTcpSocket* socket : connections_open_.keys()) {
    Connection* open = Find(socket);
    if (open == nullptr) continue;  // ended meanwhile
    open->end = "simulator stopped";
    // Whether the client had ended its stream, closing or only shutting down its sending side:
    // without a reply written, TCP tells no more.
    if (!open->replied) open->stopped_sending_before_reply = ClientStoppedSending(socket);
    Journalize(socket);
    socket->abort();
    Finished(socket);
  }
}

void SimulatedService::CheckRequestOf(JournalEntry& entry) {
  entry.checked = CheckRequest(entry.received);
  if (expected_ > 0 && *entry.request > expected_) {
    entry.checked->findings.push_back({1, "",
                                       "an unexpected request: the run expects " +
                                           std::to_string(expected_) +
                                           (expected_ == 1 ? " request" : " requests") +
                                           " (--requests " + std::to_string(expected_) + ")"});
  }
  for (const RequestFinding& finding : entry.checked->findings) {
    Say(FindingLine(*entry.request, finding));
  }
}

void SimulatedService::StartRelay(qintptr handle) {
  auto run = std::make_unique<RelayRun>();
  RelayRun& relay = *run;
  relay.number = ++connections_;
  relay.at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
  relays_.emplace(relay.number, std::move(run));
  relay.thread = std::thread([this, &relay, handle, port = forwarding_->port] {
    // Numbered in the order the requests come, as the simulator's own answers are.
    const auto request_came = [this, number = relay.number] {
      QMetaObject::invokeMethod(
          this,
          [this, number] {
            if (const auto found = relays_.find(number); found != relays_.end()) {
              found->second->request = ++requests_;
            }
          },
          Qt::QueuedConnection);
    };
    relay.relayed = Relay(handle, port, kMostKept, relay.stop, request_came);
    QMetaObject::invokeMethod(
        this, [this, number = relay.number] { RelayEnded(number); }, Qt::QueuedConnection);
  });
}

void SimulatedService::RelayEnded(std::uint64_t number) {
  const auto found = relays_.find(number);
  if (found == relays_.end()) return;  // ended by EndAll already
  const std::unique_ptr<RelayRun> relay = std::move(found->second);
  relays_.erase(found);
  relay->thread.join();
  Relayed& relayed = relay->relayed;

  JournalEntry entry;
  entry.connection = relay->number;
  entry.at = relay->at.toStdString();
  entry.received = relayed.received;
  entry.forwarded_to = "127.0.0.1:" + std::to_string(forwarding_->port);
  entry.service_error = relayed.service_error;
  entry.end = relayed.end;
  entry.stopped_sending_before_reply = relayed.stopped_sending_before_reply;
  if (relayed.came_back) {
    ++came_back_;
    WriteToJournal(JournalLine(entry));
    EndIfDone();
    return;
  }
  // A request without its line end counts too, as with the simulator's own answers.
  if (!relay->request && !relayed.received.empty()) relay->request = ++requests_;
  entry.request = relay->request;
  if (entry.request) CheckRequestOf(entry);
  bool reply_findings = false;
  Recording recording;
  if (relayed.reply.end == ReplyEnd::kRefused) {
    ++unreachable_;
    unreachable_why_ = relayed.service_error;
    recording = relayed.reply;
    FinishRecording(recording, "the service could not be reached on " + entry.forwarded_to + ": " +
                                   relayed.service_error);
  } else {
    if (!relayed.request_line_ended) {
      // A request cut off in mid-line may end in the first digits of a card number.
      int concealed = 0;
      relayed.reply.request = ConcealCardNumbers(relayed.reply.request, concealed, TextEnd::kCut);
    }
    // Read as this tool reads a reply, whatever the request was; concealed for the journal.
    ReadReply read = ReadRelayedReply(relayed.reply);
    if (!relayed.cut.empty()) {
      // The service had not ended its reply: nothing is found against it, and the recording
      // ends open when the connection did, not when a sale would have given up.
      read.findings.clear();
      read.end = "not ended by the service: " + relayed.cut + " first";
      read.recording.exchange_end = read.end;
      if (read.recording.pieces.size() == relayed.reply.pieces.size()) {
        read.recording.end_pause = relayed.reply.end_pause;
      }
    }
    entry.reply_end = read.end;
    if (relayed.reply_cut) {
      entry.reply_end +=
          "; the rest of the reply, past where a sale stops reading, was relayed "
          "and not kept";
    }
    const std::string who = entry.request ? "request " + std::to_string(*entry.request)
                                          : "connection " + std::to_string(entry.connection);
    for (const Finding& finding : read.findings) {
      Say(who + ", reply line " + std::to_string(finding.line) + ": " + finding.text);
    }
    reply_findings = !read.findings.empty();
    entry.reply_findings = std::move(read.findings);
    ConcealCardNumbers(relayed.reply);
    std::string& reply = entry.reply.emplace();
    for (const ReplyPiece& piece : relayed.reply.pieces) {
      reply.append(piece.bytes, 0,
                   kMostReplyJournalled - std::min(kMostReplyJournalled, reply.size()));
    }
    if (reply.size() == kMostReplyJournalled) {
      entry.reply_end += "; the journal keeps the first 1 MiB of the reply";
    }
    entry.reply_concealed_card_numbers = relayed.reply.concealed_card_numbers;
    recording = std::move(read.recording);
  }
  std::string recording_failed;
  if (!forwarding_->record_dir.isEmpty()) {
    const std::variant<std::string, std::string> kept = KeepRecording(*relay, recording);
    if (kept.index() == 0) {
      entry.recording = std::get<0>(kept);
    } else {
      recording_failed = std::get<1>(kept);
      entry.recording_error = recording_failed;
    }
  }
  if ((entry.checked && !entry.checked->findings.empty()) || reply_findings) {
    ++requests_with_findings_;
  }
  WriteToJournal(JournalLine(entry));
  if (!recording_failed.empty()) KeepFailed(recording_failed);
  if (entry.request) ++requests_ended_;
  if (failed_while_relaying_ && relays_.empty()) KeepFailed(*failed_while_relaying_);
  EndIfDone();
}

std::variant<std::string, std::string> SimulatedService::KeepRecording(const RelayRun& relay,
                                                                       const Recording& recording) {
  // Named by when the connection came and its number, never over a file that is there.
  QString name = relay.at;
  name.remove(':').remove('-');
  name = QString("%1-%2").arg(name).arg(relay.number);
  const QDir folder(forwarding_->record_dir);
  QString path = folder.filePath(name + ".jsonl");
  for (int again = 2; QFile::exists(path); ++again) {
    path = folder.filePath(QString("%1-%2.jsonl").arg(name).arg(again));
  }
  QSaveFile file(path);
  // The recording's builder conceals card numbers already; the guard is for whatever it missed.
  const std::string text = GuardedText(RecordingText(recording), TextKind::kJson);
  const std::string shown = QDir::toNativeSeparators(path).toStdString();
  // Unbuffered, so that a write the disk takes only in part fails here, and the file is never
  // committed torn.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    return std::variant<std::string, std::string>(
        std::in_place_index<1>,
        "cannot write the recording " + shown + ": " + file.errorString().toStdString());
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, shown);
}

void SimulatedService::WriteToJournal(const std::string& line) {
  if (journal_ != nullptr && !journal_->WriteLine(line)) {
    KeepFailed("cannot write the journal: " + journal_->ErrorString().toStdString());
  }
}

void SimulatedService::KeepFailed(const std::string& what) {
  if (forwarding_ && !relays_.empty()) {
    // Sales in flight between a till and its service end as they would have; no new one is
    // taken, and the run ends with the last of them.
    if (!failed_while_relaying_) {
      Say(what + "; the sales in flight end first");
      failed_while_relaying_ = what;
      server_.close();
    }
    return;
  }
  if (keep_failed_) keep_failed_(what);
}

std::vector<std::string> SimulatedService::RunFindings() const {
  std::vector<std::string> findings;
  if (requests_ < expected_) {
    findings.push_back(std::to_string(requests_) + (requests_ == 1 ? " request" : " requests") +
                       " came: the run expects " + std::to_string(expected_) + " (--requests " +
                       std::to_string(expected_) + ")");
  }
  for (std::string& unmet : UnmetCounts(*rules_, tally_)) findings.push_back(std::move(unmet));
  if (came_back_ > 0) {
    findings.push_back(std::to_string(came_back_) +
                       (came_back_ == 1 ? " connection came" : " connections came") +
                       " back through a simulator that forwards to this one, and was refused: "
                       "127.0.0.1:" +
                       std::to_string(forwarding_->port) + " relays to this simulator (a loop)");
  }
  if (unreachable_ > 0) {
    findings.push_back(
        std::to_string(unreachable_) + (unreachable_ == 1 ? " connection" : " connections") +
        " could not be relayed: the service on 127.0.0.1:" + std::to_string(forwarding_->port) +
        " could not be reached (" + unreachable_why_ + ")");
  }
  return findings;
}

std::vector<std::string> SimulatedService::Summary() const {
  std::vector<std::string> lines;
  lines.push_back("summary: " + std::to_string(requests_) +
                  (requests_ == 1 ? " request, " : " requests, ") +
                  std::to_string(requests_with_findings_) + " with findings");
  if (forwarding_) {
    lines.push_back("every connection relayed to 127.0.0.1:" + std::to_string(forwarding_->port));
  }
  for (const auto& [rule, count] : RuleCounts(*rules_, tally_)) {
    if (forwarding_) break;  // no rule answers
    lines.push_back("rule \"" + rule + "\": used " + std::to_string(count) +
                    (count == 1 ? " time" : " times"));
  }
  for (const std::string& finding : RunFindings()) lines.push_back("finding: " + finding);
  return lines;
}

}  // namespace cardreader::sim
