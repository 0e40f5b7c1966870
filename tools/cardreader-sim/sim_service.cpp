#include "sim_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#ifdef _WIN32
#include <winsock2.h>
using SocketHandle = SOCKET;
#else
#include <sys/socket.h>
using SocketHandle = int;
#endif

#include <cmath>

#include "exchange/json_string.h"
#include "exchange/line_connection.h"
#include "results/result_messages.h"

namespace cardreader::sim {

namespace {

// The device results for requests the terminal cannot serve.
constexpr int kBadRequest = 102;
constexpr int kBadAmount = 104;

bool IsWholeNumber(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// The device result for a request that cannot be served, or 0 when it is a valid sale.
int RequestProblem(const QByteArray& request, QJsonObject& members) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(request, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return kBadRequest;
  members = document.object();
  if (members.value("ServiceCode").toString() != "1") return kBadRequest;
  const QString amount = members.value("Amount").toString();
  if (!IsWholeNumber(amount) || amount.toLongLong() <= 0) return kBadAmount;
  return 0;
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
  setsockopt(static_cast<SocketHandle>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
             reinterpret_cast<const char*>(&no_linger), sizeof no_linger);
  socket->abort();
}

}  // namespace

std::optional<Outcome> ParseOutcome(const QString& text) {
  const std::pair<const char*, Outcome::Flaw> flaws[] = {
      {"approved", Outcome::Flaw::kNone},
      {"no-blank", Outcome::Flaw::kNoBlank},
      {"commas-in-value", Outcome::Flaw::kCommasInValue},
      {"return-first", Outcome::Flaw::kReturnFirst},
      {"cut-last-line", Outcome::Flaw::kCutLastLine},
      {"late-close", Outcome::Flaw::kLateClose},
  };
  for (const auto& [name, flaw] : flaws) {
    if (text == QLatin1String(name)) {
      Outcome outcome;
      outcome.flaw = flaw;
      return outcome;
    }
  }
  if (text == "silent") return Outcome{Outcome::Kind::kSilent, 0, {}};
  const QStringList parts = text.split(':');
  bool number = false;
  const int code = parts.size() == 2 ? parts[1].toInt(&number) : 0;
  if (!number) return std::nullopt;
  if (parts[0] == "device" && code >= 100 && code <= 200) {
    return Outcome{Outcome::Kind::kDeviceResult, code, {}};
  }
  if (parts[0] == "bank" && code >= 0 && code <= 99) {
    return Outcome{Outcome::Kind::kBankResponse, code, {}};
  }
  return std::nullopt;
}

QByteArray ReplyFor(const QByteArray& request, const Outcome& outcome, int request_id,
                    const QDateTime& now) {
  QJsonObject members;
  int reason = 0;
  int ret = kDeviceSuccess;
  if (const int problem = RequestProblem(request, members)) {
    reason = ret = problem;
  } else if (outcome.kind == Outcome::Kind::kDeviceResult) {
    reason = ret = outcome.code;
  } else if (outcome.kind == Outcome::Kind::kBankResponse) {
    reason = kDeviceProcessingFailed;
    ret = outcome.code;
  }
  const QString serial = QString::number(100000 + request_id);
  const QString card_end = QString::number(1000 + request_id % 9000);
  QList<std::pair<QString, QString>> reply = {
      {"ReqID", QString::number(request_id)},
      {"SerialTransaction", serial},
      {"TraceNumber", QString::number(200000 + request_id)},
      {"TerminalNo", "98765432"},
      {"TransactionDate", now.toString("yyyy/MM/dd")},
      {"TransactionTime", now.toString("HH:mm:ss")},
      {"PAN", "603799******" + card_end},
      {"BIN", "603799"},
      {"AccountNo", outcome.flaw == Outcome::Flaw::kCommasInValue ? "0101,234,567" : "0101234567"},
      {"ReasonCode", QString::number(reason)},
      {"ReturnCode", QString::number(ret)},
      {"PcID", members.value("PcID").toString()},
  };
  if (outcome.flaw == Outcome::Flaw::kReturnFirst) reply.swapItemsAt(9, 10);
  const QByteArray colon = outcome.flaw == Outcome::Flaw::kNoBlank ? "\":" : "\": ";
  QByteArray out = "{\r\n";
  for (qsizetype i = 0; i < reply.size(); ++i) {
    // Values go through the JSON writer: a value taken from the request can never end its
    // string early or add a member.
    out += "\"" + reply[i].first.toUtf8() + colon +
           QByteArray::fromStdString(JsonString(reply[i].second.toStdString()));
    if (i + 1 < reply.size()) {
      out += ",\r\n";
    } else if (outcome.flaw != Outcome::Flaw::kCutLastLine) {
      out += "\r\n";
    }
  }
  out += outcome.flaw == Outcome::Flaw::kCutLastLine ? "}" : "}\r\n";
  return out;
}

SimulatedService::SimulatedService(Outcome outcome, QObject* parent)
    : QObject(parent), outcome_(outcome) {
  connect(&server_, &QTcpServer::newConnection, this, &SimulatedService::Accept);
}

SimulatedService::SimulatedService(Replay replay, QObject* parent)
    : SimulatedService(Outcome{}, parent) {
  replay_ = std::move(replay);
}

std::chrono::milliseconds ScaledPause(std::chrono::milliseconds pause, double speed) {
  return std::chrono::milliseconds(std::llround(static_cast<double>(pause.count()) / speed));
}

bool SimulatedService::Listen(quint16 port) {
  return server_.listen(QHostAddress::LocalHost, port);
}

void SimulatedService::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // Bounds what a client can make the simulator hold, before and after its one request.
    socket->setReadBufferSize(static_cast<qint64>(kMaxLineBytes) + 2);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      pending_.remove(socket);
      socket->deleteLater();
    });
  }
}

void SimulatedService::Read(QTcpSocket* socket) {
  QByteArray& pending = pending_[socket];
  pending += socket->readAll();
  const qsizetype end = pending.indexOf('\n');
  if (end < 0) {
    if (pending.size() > static_cast<qsizetype>(kMaxLineBytes)) socket->abort();
    return;
  }
  const QByteArray request = pending.left(end).trimmed();
  pending.clear();
  // One request a connection, as a service answers: whatever the client sends after it is
  // left unread, and the connection closes after the reply.
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  if (replay_) {
    // Each piece its own segment, as it came from the service.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    PlayBack(socket, 0);
    return;
  }
  if (outcome_.kind == Outcome::Kind::kSilent) return;  // holds the line open, says nothing
  const QByteArray reply =
      ReplyFor(request, outcome_, next_request_id_++, QDateTime::currentDateTime());
  const std::chrono::milliseconds hold = outcome_.flaw == Outcome::Flaw::kLateClose
                                             ? outcome_.hold_open
                                             : std::chrono::milliseconds(0);
  QTimer::singleShot(outcome_.delay, socket, [socket, reply, hold] {
    socket->write(reply);
    QTimer::singleShot(hold, socket, [socket] { socket->disconnectFromHost(); });
  });
}

void SimulatedService::PlayBack(QTcpSocket* socket, std::size_t next) {
  const Recording& recording = replay_->recording;
  if (next < recording.pieces.size()) {
    QTimer::singleShot(ScaledPause(recording.pieces[next].pause, replay_->speed), socket,
                       [this, socket, next] {
                         const std::string& bytes = replay_->recording.pieces[next].bytes;
                         socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
                         socket->flush();
                         PlayBack(socket, next + 1);
                       });
    return;
  }
  if (recording.end == ReplyEnd::kOpen) return;  // until the client gives up
  QTimer::singleShot(ScaledPause(recording.end_pause, replay_->speed), socket,
                     [socket, end = recording.end] {
                       if (end == ReplyEnd::kClosed) {
                         socket->disconnectFromHost();
                       } else {
                         ResetWhenWritten(socket);
                       }
                     });
}

}  // namespace cardreader::sim
