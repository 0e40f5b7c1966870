#include "answered_connection.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "native_socket.h"
#include "replay.h"

namespace cardreader::sim {

namespace {

/// What a socket reads ahead of the line framer.
constexpr qint64 kReadAhead = static_cast<qint64>(kMaxLineBytes) + 2;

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

}  // namespace

AnsweredConnection::AnsweredConnection(QTcpSocket* socket, Run& run, std::function<void()> ended)
    : socket_(socket), run_(run), ended_(std::move(ended)) {
  socket_->setParent(this);
  number_ = run_.ConnectionOpened();
  at_ = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
  // Bounds what a client can make the simulator hold, before and after its one request.
  socket_->setReadBufferSize(kReadAhead);
  connect(socket_, &QTcpSocket::readyRead, this, [this] { Read(); });
  connect(socket_, &QTcpSocket::disconnected, this, [this] { Finished(); });
}

AnsweredConnection::~AnsweredConnection() { QObject::disconnect(socket_, nullptr, this, nullptr); }

void AnsweredConnection::Keep(const QByteArray& bytes) {
  const std::size_t room = kMostKept - std::min(kMostKept, received_.size());
  received_.append(bytes.constData(), std::min(room, static_cast<std::size_t>(bytes.size())));
}

void AnsweredConnection::Read() {
  if (finished_ || holding_) return;
  const QByteArray bytes = socket_->readAll();
  // After the request, what the client sends is kept for the journal and the check, unread by
  // the service; a client that sends more than that is not listened to any further.
  Keep(bytes);
  if (request_) return;
  framer_.Append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  std::optional<ReadResult> line = framer_.TakeLine();
  if (!line) return;
  if (line->status == ReadStatus::kTooLong) {
    Reset(ConnectionEnd::kRequestTooLong);  // a line that never ends is no request
    return;
  }
  AnswerRequest(std::move(line->bytes));
}

void AnsweredConnection::Hold() {
  holding_ = true;
  socket_->ungetChar('\n');  // a stand-in: what was read is kept already
  socket_->setReadBufferSize(1);
}

void AnsweredConnection::Release() {
  if (!holding_) return;
  holding_ = false;
  socket_->getChar(nullptr);  // the stand-in
  socket_->setReadBufferSize(kReadAhead);
}

void AnsweredConnection::AnswerRequest(std::string line) {
  request_read_ = ReadReceivedRequest(std::move(line));
  auto [number, plan] = run_.Answer(*request_read_);
  request_ = number;
  plan_ = std::move(plan);
  if (plan_->kind == Plan::Kind::kSilent) {
    return;  // holds the line open and says nothing, until the client gives up
  }
  Hold();
  QTimer::singleShot(plan_->delay, this, [this] { CarryOut(); });
}

void AnsweredConnection::CarryOut() {
  if (finished_) return;
  stopped_sending_before_reply_ = ClientStoppedSending(socket_);
  const Plan& plan = *plan_;
  if (plan.kind == Plan::Kind::kReply) {
    socket_->write(plan.reply.data(), static_cast<qint64>(plan.reply.size()));
    socket_->flush();
    if (plan.hold) {
      AfterReply(RecordedEnd::kOpen, plan.hold);
    } else {
      AfterReply(RecordedEnd::kClosed);
    }
    return;
  }
  // Each piece its own segment, as it came from the service.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  PlayPieces(0);
}

void AnsweredConnection::PlayPieces(std::size_t next) {
  const Replay& replay = *plan_->replay;
  const Recording& recording = replay.recording;
  const bool last = next >= recording.pieces.size();
  const auto pause = last ? recording.end_pause : recording.pieces[next].pause;
  QTimer::singleShot(ScaledPause(pause, replay.speed), this, [this, next, last] {
    if (finished_ || socket_->state() != QAbstractSocket::ConnectedState) return;
    if (last) {
      AfterReply(plan_->replay->recording.end);
      return;
    }
    replying_ = true;
    WriteAsTaken(next, 0);
  });
}

void AnsweredConnection::WriteAsTaken(std::size_t piece, std::size_t offset) {
  if (finished_ || socket_->state() != QAbstractSocket::ConnectedState) return;
  const std::string& bytes = plan_->replay->recording.pieces[piece].bytes;
  while (offset < bytes.size() && socket_->bytesToWrite() < kMostHeldPerTill) {
    const auto room = static_cast<std::size_t>(kMostHeldPerTill - socket_->bytesToWrite());
    const std::size_t chunk = std::min(room, bytes.size() - offset);
    socket_->write(bytes.data() + offset, static_cast<qint64>(chunk));
    socket_->flush();
    offset += chunk;
  }
  // The next piece, or the end, once every byte is out of the socket's buffer: a till that
  // reads nothing holds up its own reply, not the simulator's memory, and its end is the one
  // it met.
  if (offset == bytes.size() && socket_->bytesToWrite() == 0) {
    PlayPieces(piece + 1);
    return;
  }
  connect(
      socket_, &QTcpSocket::bytesWritten, this,
      [this, piece, offset] { WriteAsTaken(piece, offset); }, Qt::SingleShotConnection);
}

void AnsweredConnection::AfterReply(RecordedEnd how,
                                    std::optional<std::chrono::milliseconds> hold) {
  if (finished_) return;
  if (!stopped_sending_before_reply_) {
    replied_ = true;
    EndReply(how, hold);
    return;
  }
  // The client ended its stream before the reply: it shut down its sending side, or closed
  // entirely, which TCP does not tell apart until the reply comes to a closed socket and is
  // answered with a reset, or to an open one and is acknowledged.
  WaitForClient(how, hold, std::chrono::steady_clock::now());
}

void AnsweredConnection::WaitForClient(RecordedEnd how,
                                       std::optional<std::chrono::milliseconds> hold,
                                       std::chrono::steady_clock::time_point since) {
  if (finished_) return;  // ended meanwhile: its end is journalled already
  // Acknowledged first: a reset also empties what waits to be acknowledged.
  const bool acknowledged = AllAcknowledged(Handle(socket_));
  if (ResetByPeer(Handle(socket_))) {
    end_ = ConnectionEnd::kClientClosedBeforeReply;
    Journalize();
    socket_->abort();
    Finished();
    return;
  }
  if (acknowledged || std::chrono::steady_clock::now() - since >= kResetWait) {
    replied_ = true;
    EndReply(how, hold.value_or(kLongestHalfClosedHold));
    return;
  }
  QTimer::singleShot(kResetLook, this,
                     [this, how, hold, since] { WaitForClient(how, hold, since); });
}

void AnsweredConnection::EndReply(RecordedEnd how, std::optional<std::chrono::milliseconds> hold) {
  switch (how) {
    case RecordedEnd::kClosed:
      Close(ConnectionEnd::kRepliedAndClosed);
      return;
    case RecordedEnd::kReset:
    case RecordedEnd::kBroken:
    case RecordedEnd::kRefused:  // a connection once accepted can only be reset
      end_ = ConnectionEnd::kRepliedAndReset;
      Journalize();
      ResetWhenWritten(socket_);
      return;
    case RecordedEnd::kOpen:
      // A client still sending is read again, so that its close ends the hold; one that has
      // ended its stream stays held, since reading its end would close the socket.
      if (!stopped_sending_before_reply_) Release();
      if (hold) {
        QTimer::singleShot(*hold, this, [this] {
          if (!finished_) Close(ConnectionEnd::kRepliedAndClosed);
        });
      }
      return;
  }
}

void AnsweredConnection::Close(ConnectionEnd end) {
  end_ = end;
  Release();
  // What the client sent meanwhile is taken now, from Qt's buffer and then from the system's,
  // up to its end if it has ended its stream, so that the close is not turned into a reset by
  // unread bytes. Qt never reads that end, which would close the socket at once: the journal
  // line goes out first, and is in the file when the client sees the close.
  Keep(socket_->readAll());
  char buffer[4096];
  // Bounded: a client that keeps sending gets a reset rather than holding the simulator.
  for (std::size_t taken = 0; taken < kMostKept; taken += sizeof buffer) {
#ifdef _WIN32
    const int got = recv(Handle(socket_), buffer, sizeof buffer, 0);  // the socket never blocks
#else
    const ssize_t got = recv(Handle(socket_), buffer, sizeof buffer, MSG_DONTWAIT);
#endif
    if (got <= 0) break;
    Keep(QByteArray(buffer, static_cast<qsizetype>(got)));
  }
  Journalize();
  socket_->disconnectFromHost();
}

void AnsweredConnection::Reset(ConnectionEnd end) {
  end_ = end;
  Journalize();
  socket_->abort();
}

void AnsweredConnection::Stop() {
  if (finished_) return;
  end_ = ConnectionEnd::kSimulatorStopped;
  // Whether the client had ended its stream, closing or only shutting down its sending side:
  // without a reply written, TCP tells no more.
  if (!replied_) stopped_sending_before_reply_ = ClientStoppedSending(socket_);
  Journalize();
  socket_->abort();
  Finished();
}

void AnsweredConnection::Journalize() {
  if (finished_ || journalled_) return;
  journalled_ = true;
  if (!holding_ && socket_->isOpen()) Keep(socket_->readAll());

  JournalEntry entry;
  entry.connection = number_;
  entry.at = at_;
  entry.received = received_;
  if (!request_ && !received_.empty()) {
    // A request without its line end: no service reads it as a line, but it counts, with what
    // the check finds in it.
    request_ = run_.RequestCame();
    request_read_ = ReadReceivedRequest(received_);
    if (!end_) end_ = ConnectionEnd::kClientClosedBeforeLineEnd;
  }
  entry.request = request_;
  if (plan_) {
    entry.rule = plan_->rule;
    entry.answer = plan_->answer;
    entry.rule_answer = plan_->rule_answer;
    entry.delay_ms = plan_->delay.count();
  }
  if (end_) {
    entry.end = *end_;
  } else if (!request_) {
    entry.end = ConnectionEnd::kClientClosedBeforeRequest;
  } else if (!replied_) {
    entry.end = replying_ ? ConnectionEnd::kClientClosedBeforeEndOfReply
                          : ConnectionEnd::kClientClosedBeforeReply;
  } else {
    entry.end = ConnectionEnd::kClientClosedAfterReply;
  }
  entry.stopped_sending_before_reply = stopped_sending_before_reply_;
  run_.Journalize(std::move(entry), request_read_ ? *request_read_ : ReceivedRequest{},
                  plan_ ? &*plan_ : nullptr);
}

void AnsweredConnection::Finished() {
  Journalize();
  if (finished_) return;
  finished_ = true;
  const bool had_request = request_.has_value();
  ended_();
  run_.ConnectionClosed(had_request);
}

}  // namespace cardreader::sim
