#include "replay.h"

#include <QFile>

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

Expected<Replay> LoadReplay(const QString& path, double speed, std::string_view named) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return Unexpected{ProblemText(named, RecordingError{0, file.errorString().toStdString()})};
  }
  Expected<Recording> read = ReadRecording(
      [&file](char* buffer, std::size_t size, std::string& error) {
        const qint64 got = file.read(buffer, static_cast<qint64>(size));
        if (got < 0) error = file.errorString().toStdString();
        return static_cast<std::size_t>(std::max<qint64>(got, 0));
      },
      named);
  if (!read) return Unexpected{read.error()};
  return Replay{std::move(*read), speed};
}

}  // namespace cardreader::sim
