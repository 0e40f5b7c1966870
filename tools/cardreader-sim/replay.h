#pragma once

// Answering with a recording made by cardreader-sale --record: the same bytes in the same
// pieces, after the same pauses (scaled), and the same end.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

#include "inspection/recording.h"

class QTcpSocket;

namespace cardreader::sim {

/// A recording that a connection gets back, as its service sent it.
struct Replay {
  Recording recording;
  double speed = 1;  // pauses are divided by it
};

/// The same pause at `speed` (above 0), rounded to the millisecond.
std::chrono::milliseconds ScaledPause(std::chrono::milliseconds pause, double speed);

/// Whether `speed` is one that --speed takes: 0.001 to 1000.
bool IsReplaySpeed(double speed);

/// Reads the recording at `path`, to be played at `speed`, with the reader every program reads
/// reply files with; its first problem, with its line (0 when the file cannot be read).
std::variant<Replay, RecordingError> LoadReplay(const QString& path, double speed);

/// The most of a replayed reply that waits in a connection's buffer for its till to take it:
/// the rest waits in the recording, which every connection shares.
inline constexpr qint64 kMostHeldPerTill = 64 * 1024;

/// Writes the recording's pieces to `socket`, each after its scaled pause and once the one
/// before has gone out of the socket's buffer (the till takes it), calling `started` right
/// before the first; then calls `done` after the pause before the end; the end itself is the
/// caller's.
void PlayPieces(QTcpSocket* socket, std::shared_ptr<const Replay> replay,
                std::function<void()> started, std::function<void()> done, std::size_t next = 0);

}  // namespace cardreader::sim
