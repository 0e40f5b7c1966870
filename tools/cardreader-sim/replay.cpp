/*
 * Loads a recorded reply and plays it onto a socket without blocking the event loop: each timer
 * callback writes one piece, then arms the timer for the next.
 */
#include "replay.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "inspection/reply_file.h"

namespace cardreader::sim {

std::chrono::milliseconds ScaledPause(std::chrono::milliseconds pause, double speed) {
  // 5 ms at speed 2 is 2.5 and becomes 3; at speed 1000 it becomes 0.
  return std::chrono::milliseconds(std::llround(static_cast<double>(pause.count()) / speed));
}

// NaN compares false, so it is refused too.
bool IsReplaySpeed(double speed) { return speed >= 0.001 && speed <= 1000; }

std::variant<Replay, RecordingError> LoadReplay(const QString& path, double speed) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return RecordingError{0, file.errorString().toStdString()};
  auto read = ReadRecording([&file](char* buffer, std::size_t size, std::string& error) {
    const qint64 got = file.read(buffer, static_cast<qint64>(size));
    // A failed read also returns 0 bytes, so only `error` tells it from the end of the file.
    if (got < 0) error = file.errorString().toStdString();
    return static_cast<std::size_t>(std::max<qint64>(got, 0));
  });
  if (auto* problem = std::get_if<RecordingError>(&read)) return std::move(*problem);
  return Replay{std::move(std::get<Recording>(read)), speed};
}

void PlayPieces(QTcpSocket* socket, std::shared_ptr<const Replay> replay,
                std::function<void()> done, std::size_t next) {
  const Recording& recording = replay->recording;
  // With two pieces, `next` 0 and 1 write and 2 waits `end_pause`; an empty recording starts
  // there.
  const bool last = next >= recording.pieces.size();
  const auto pause = last ? recording.end_pause : recording.pieces[next].pause;
  // With the socket as context, destroying it cancels the callback, which holds a raw pointer to
  // it.
  QTimer::singleShot(ScaledPause(pause, replay->speed), socket,
                     [socket, replay, done = std::move(done), next, last]() mutable {
                       // A lost connection ends the chain here, without calling `done`.
                       if (socket->state() != QAbstractSocket::ConnectedState) return;
                       if (last) {
                         done();
                         return;
                       }
                       const std::string& bytes = replay->recording.pieces[next].bytes;
                       socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
                       socket->flush();
                       PlayPieces(socket, std::move(replay), std::move(done), next + 1);
                     });
}

}  // namespace cardreader::sim
