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

#include "inspection/recording.h"

class QTcpSocket;

namespace cardreader::sim {

/// What the simulated terminal answers.
struct Outcome {
  enum class Kind { kApproved, kDeviceResult, kBankResponse, kSilent };
  /// A mistake the service makes in writing an approved sale's reply, to show what the tool
  /// makes of it.
  enum class Flaw {
    kNone,
    kNoBlank,        // no blank after any colon
    kCommasInValue,  // the account number written with commas
    kReturnFirst,    // the return code before the reason code
    kCutLastLine,    // the last member and the closing brace without a line end
    kLateClose,      // the connection held open after the reply
  };
  Kind kind = Kind::kApproved;
  int code = 100;  // the device result or bank response sent
  std::chrono::milliseconds delay{0};
  Flaw flaw = Flaw::kNone;
  /// How long a late close holds the connection open: past the tool's read timeout.
  std::chrono::milliseconds hold_open{6000};
};

/// Reads an outcome from its command-line form: `approved`, `device:104`, `bank:51`, `silent`,
/// or a flaw: `no-blank`, `commas-in-value`, `return-first`, `cut-last-line`, `late-close`.
std::optional<Outcome> ParseOutcome(const QString& text);

/// The reply to one request line (without its line end). A request that is not the sale
/// request gets device result 102 (bad request), one with no valid amount 104.
QByteArray ReplyFor(const QByteArray& request, const Outcome& outcome, int request_id,
                    const QDateTime& now);

/// A recording that every connection gets back, as its service sent it.
struct Replay {
  Recording recording;
  double speed = 1;  // pauses are divided by it
};

/// The same pause at `speed` (above 0), rounded to the millisecond.
std::chrono::milliseconds ScaledPause(std::chrono::milliseconds pause, double speed);

class SimulatedService final : public QObject {
 public:
  explicit SimulatedService(Outcome outcome, QObject* parent = nullptr);
  /// Answers each request by playing `replay` back: the same bytes in the same pieces, after
  /// the same pauses (scaled), and the same end: a close, a reset (also for a connection that
  /// broke), or the connection held open until the client closes it.
  explicit SimulatedService(Replay replay, QObject* parent = nullptr);

  /// Listens on 127.0.0.1 only; port 0 picks a free one.
  bool Listen(quint16 port);
  quint16 Port() const { return server_.serverPort(); }
  QString ErrorString() const { return server_.errorString(); }

 private:
  void Accept();
  void Read(QTcpSocket* socket);
  /// Plays the replay's pieces from `next` on, then its end.
  void PlayBack(QTcpSocket* socket, std::size_t next);

  Outcome outcome_;
  std::optional<Replay> replay_;
  // Before the server: its connections, which it destroys with itself, still reach this then.
  QHash<QTcpSocket*, QByteArray> pending_;
  QTcpServer server_;
  int next_request_id_ = 1;
};

}  // namespace cardreader::sim
