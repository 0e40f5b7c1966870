#pragma once

// Answering with a recording made by cardreader-sale --record: the same bytes in the same
// pieces, after the same pauses (scaled), and the same end.

#include <QString>

#include <chrono>
#include <string_view>

#include "exchange/expected.h"
#include "inspection/recording.h"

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
/// reply files with; else its first problem, with its line, the file called `named`.
Expected<Replay> LoadReplay(const QString& path, double speed, std::string_view named);

}  // namespace cardreader::sim
