#pragma once

// One connection the simulator answers itself: it cuts the request line off the socket with the
// core's line framer, carries out the plan the run makes for it (the answer, answer.h), and
// hands the run its journal entry, once, before it closes the connection.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "answer.h"
#include "connection_end.h"
#include "exchange/line_connection.h"
#include "exchange/line_framer.h"
#include "received_request.h"
#include "run.h"

class QTcpSocket;

namespace cardreader::sim {

/// How long a connection held open after its reply stays so when its client had already ended
/// its stream: such a client's close cannot be seen, so the hold ends as a late close's does.
inline constexpr std::chrono::milliseconds kLongestHalfClosedHold = kHoldOpen;

/// The most of a replayed reply that waits in a connection's buffer for its till to take it:
/// the rest waits in the recording, which every connection shares.
inline constexpr qint64 kMostHeldPerTill = 64 * 1024;

/// The most a connection keeps of what its client sent, for the journal and the check: the
/// longest request line with its line end, and as much again of what follows.
inline constexpr std::size_t kMostKept = 2 * (kMaxLineBytes + 2);

class AnsweredConnection final : public QObject {
 public:
  /// Takes `socket`; calls `ended` once the connection has ended and been journalled, after
  /// which it may be deleted.
  AnsweredConnection(QTcpSocket* socket, Run& run, std::function<void()> ended);
  ~AnsweredConnection() override;

  /// Ends the connection, journalled as ended by the simulator.
  void Stop();

 private:
  void Read();
  void Keep(const QByteArray& bytes);
  /// Fills the socket's read buffer with one stand-in byte and leaves room for no more: the
  /// socket then reads nothing from the system, so it does not see the end of the client's
  /// stream, which would close it, while the reply is on its way.
  void Hold();
  /// Reads again: what the client sends after its request, and its end.
  void Release();
  void AnswerRequest(std::string line);
  void CarryOut();
  /// Writes the recording's pieces, each after its scaled pause and once the one before is out
  /// of the socket's buffer (its till took it), then ends as it ended.
  void PlayPieces(std::size_t next);
  /// Hands the piece on from `offset` as the till takes it, at most kMostHeldPerTill waiting in
  /// the socket's buffer, then plays the next.
  void WriteAsTaken(std::size_t piece, std::size_t offset);
  /// The reply is out: the connection ends as `how` says, or is held open for `hold` (none:
  /// until the client closes). A client that ended its stream before the reply is first given
  /// time to reset it, which tells that it had closed entirely.
  void AfterReply(RecordedEnd how, std::optional<std::chrono::milliseconds> hold = std::nullopt);
  void WaitForClient(RecordedEnd how, std::optional<std::chrono::milliseconds> hold,
                     std::chrono::steady_clock::time_point since);
  void EndReply(RecordedEnd how, std::optional<std::chrono::milliseconds> hold);
  /// Closes the connection from this side, reading first what the client sent meanwhile, so
  /// that the close is not turned into a reset by unread bytes.
  void Close(ConnectionEnd end);
  /// Journals the connection and resets it.
  void Reset(ConnectionEnd end);
  /// Hands the run the connection's journal entry, once, before it is closed.
  void Journalize();
  void Finished();

  QTcpSocket* socket_;
  Run& run_;
  std::function<void()> ended_;
  std::uint64_t number_ = 0;
  std::string at_;
  std::string received_;  // as much as is kept of what the client sent
  LineFramer framer_;
  std::optional<std::uint64_t> request_;  // its number, once the request is in
  std::optional<ReceivedRequest> request_read_;
  std::optional<Plan> plan_;
  bool holding_ = false;   // the socket reads nothing more for now (see Hold)
  bool replying_ = false;  // the reply's first bytes are out
  bool replied_ = false;   // the reply is out
  bool stopped_sending_before_reply_ = false;
  bool journalled_ = false;
  bool finished_ = false;
  std::optional<ConnectionEnd> end_;  // set when the simulator ends it
};

}  // namespace cardreader::sim
