#pragma once

// One connection relayed to a real service (--forward), on a thread of its own (relay.h): once
// both sides have ended, what crossed it is checked and recorded, and the run gets its one
// journal entry.

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "exchange/expected.h"
#include "relay.h"
#include "run.h"

namespace cardreader::sim {

class RelayedConnection final : public QObject {
 public:
  /// Relays the accepted socket `handle` to the run's service, keeping a recording in
  /// `record_dir` (none: no recording); calls `ended` on the run's thread once the connection
  /// has ended and been journalled, after which it may be deleted.
  RelayedConnection(std::intptr_t handle, Run& run, QString record_dir,
                    std::function<void()> ended);
  ~RelayedConnection() override;

  /// Tells the relay's thread to end the connection, as the simulator stopping it.
  void AskToStop() { stop_ = true; }
  /// Ends the relay now, journalled as ended by the simulator.
  void Stop();

 private:
  /// Joins the relay's thread and journals, checks and records what crossed it.
  void Ended();
  /// Writes `recording` to a new file in the record folder: its path.
  Expected<std::string> KeepRecording(const Recording& recording) const;

  Run& run_;
  QString record_dir_;
  std::function<void()> ended_;
  std::uint64_t number_ = 0;
  QString at_;
  std::optional<std::uint64_t> request_;  // its number, once the request is in
  std::atomic<bool> stop_{false};
  Relayed relayed_;  // the thread's, until it has been joined
  std::thread thread_;
  bool finished_ = false;
};

}  // namespace cardreader::sim
