#include "replay.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "inspection/reply_file.h"

namespace cardreader::sim {

std::chrono::milliseconds ScaledPause(std::chrono::milliseconds pause, double speed) {
  return std::chrono::milliseconds(std::llround(static_cast<double>(pause.count()) / speed));
}

bool IsReplaySpeed(double speed) { return speed >= 0.001 && speed <= 1000; }

std::variant<Replay, RecordingError> LoadReplay(const QString& path, double speed) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return RecordingError{0, file.errorString().toStdString()};
  auto read = ReadRecording([&file](char* buffer, std::size_t size, std::string& error) {
    const qint64 got = file.read(buffer, static_cast<qint64>(size));
    if (got < 0) error = file.errorString().toStdString();
    return static_cast<std::size_t>(std::max<qint64>(got, 0));
  });
  if (auto* problem = std::get_if<RecordingError>(&read)) return std::move(*problem);
  return Replay{std::move(std::get<Recording>(read)), speed};
}

namespace {

// Hands `bytes` from `offset` on to the socket as the till takes them, never more than
// kMostHeldPerTill waiting in the socket's buffer, then calls `then`.
void WriteAsTaken(QTcpSocket* socket, std::shared_ptr<const Replay> replay,
                  const std::string& bytes, std::size_t offset, std::function<void()> then) {
  if (socket->state() != QAbstractSocket::ConnectedState) return;
  while (offset < bytes.size() && socket->bytesToWrite() < kMostHeldPerTill) {
    const auto room = static_cast<std::size_t>(kMostHeldPerTill - socket->bytesToWrite());
    const std::size_t chunk = std::min(room, bytes.size() - offset);
    socket->write(bytes.data() + offset, static_cast<qint64>(chunk));
    socket->flush();
    offset += chunk;
  }
  // Done once every byte is out of the socket's buffer: a till that reads nothing holds up
  // its own reply, not the simulator's memory.
  if (offset == bytes.size() && socket->bytesToWrite() == 0) {
    then();
    return;
  }
  QObject::connect(
      socket, &QTcpSocket::bytesWritten, socket,
      [socket, replay = std::move(replay), &bytes, offset, then = std::move(then)]() mutable {
        WriteAsTaken(socket, std::move(replay), bytes, offset, std::move(then));
      },
      Qt::SingleShotConnection);
}

}  // namespace

void PlayPieces(QTcpSocket* socket, std::shared_ptr<const Replay> replay,
                std::function<void()> started, std::function<void()> done, std::size_t next) {
  const Recording& recording = replay->recording;
  const bool last = next >= recording.pieces.size();
  const auto pause = last ? recording.end_pause : recording.pieces[next].pause;
  QTimer::singleShot(
      ScaledPause(pause, replay->speed), socket,
      [socket, replay, started = std::move(started), done = std::move(done), next, last]() mutable {
        if (socket->state() != QAbstractSocket::ConnectedState) return;
        if (last) {
          done();
          return;
        }
        if (next == 0) started();
        const std::string& bytes = replay->recording.pieces[next].bytes;
        WriteAsTaken(
            socket, replay, bytes, 0,
            [socket, replay, started = std::move(started), done = std::move(done), next]() mutable {
              PlayPieces(socket, std::move(replay), std::move(started), std::move(done), next + 1);
            });
      });
}

}  // namespace cardreader::sim
