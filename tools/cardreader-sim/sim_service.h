#pragma once

// A stand-in for the card-reader service, to try the tool without a terminal: it listens on
// 127.0.0.1, reads one sale request line per connection, answers with one JSON member per line
// and closes, as the real service does.

#include <QDateTime>
#include <QHash>
#include <QTcpServer>

#include <chrono>
#include <optional>
#include <string>

class QTcpSocket;

namespace cardreader::sim {

/// What the simulated terminal answers.
struct Outcome {
  enum class Kind { kApproved, kDeviceResult, kBankResponse, kSilent };
  Kind kind = Kind::kApproved;
  int code = 100;  // the device result or bank response sent
  std::chrono::milliseconds delay{0};
};

/// Reads an outcome from its command-line form: `approved`, `device:104`, `bank:51`, `silent`.
std::optional<Outcome> ParseOutcome(const QString& text);

/// The reply to one request line (without its line end). A request that is not the sale
/// request gets device result 102 (bad request), one with no valid amount 104.
QByteArray ReplyFor(const QByteArray& request, const Outcome& outcome, int request_id,
                    const QDateTime& now);

class SimulatedService final : public QObject {
 public:
  explicit SimulatedService(Outcome outcome, QObject* parent = nullptr);

  /// Listens on 127.0.0.1 only; port 0 picks a free one.
  bool Listen(quint16 port);
  quint16 Port() const { return server_.serverPort(); }
  QString ErrorString() const { return server_.errorString(); }

 private:
  void Accept();
  void Read(QTcpSocket* socket);

  Outcome outcome_;
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
  int next_request_id_ = 1;
};

}  // namespace cardreader::sim
