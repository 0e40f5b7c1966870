#pragma once

// What --record keeps, and the file it keeps it in: never an empty or half-written file in
// place of an earlier recording, whatever ends the program.

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/expected.h"
#include "inspection/recording.h"
#include "inspection/reply_file.h"
#include "inspection/wire_recorder.h"

namespace cardreader::sale {

/// The file --record writes. It is made when the program starts, as a temporary file beside
/// its target (so that a place where no file can be made is bad usage before any sale), and
/// takes the target's place only once it holds a recording: an earlier file at the target
/// stays as it was until then, and for good when there is nothing to record.
class RecordFile {
 public:
  /// Makes the temporary file, or says why it cannot, in the system's words where they are the
  /// reason.
  static Expected<std::unique_ptr<RecordFile>> Create(const std::string& target);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  /// Removes the temporary file, unless it took the target's place.
  ~RecordFile();

  /// Writes `text` and moves the file into the target's place, or says in the system's words
  /// why it cannot.
  Expected<void> Keep(std::string_view text);
  /// Removes the temporary file now, as a program ended by a signal runs no destructor.
  void RemoveTemporary();

 private:
  RecordFile(std::string target, std::string temporary, std::FILE* file)
      : target_(std::move(target)), temporary_(std::move(temporary)), file_(file) {}

  std::string target_;
  std::string temporary_;
  std::FILE* file_;
  bool kept_ = false;
};

/// What --record keeps over a run: the first sale that failed, a refused connection included,
/// or else the last. A run in which no request reached a service records nothing. Guarded, so that
/// an interrupt may save it from another thread while a sale runs.
class KeptRecording {
 public:
  explicit KeptRecording(std::unique_ptr<RecordFile> file) : file_(std::move(file)) {}

  /// The clock of a sale's connection.
  using Clock = std::function<WireObserver::Time()>;

  /// `read`, which keeps a copy of what it gives until a sale starts, so that an interrupt
  /// while the start of a --from file is still being read records what came: as reply bytes
  /// to `request`.
  ReadBytes KeepInput(ReadBytes read, std::string request);
  /// A sale starts: the observer to tell what crosses its wire, which is timed on `clock`.
  WireObserver& StartSale(Clock clock);
  /// The sale ended: how, in the words of the output; whether it failed; for a connection that
  /// was refused, the request it was to send (nothing else went over the wire).
  void EndSale(std::string exchange_end, bool failed,
               const std::optional<std::string>& refused_request);
  /// At the end of the run, writes the recording kept; false when there was none or it could
  /// not be written, which it says on standard error.
  bool Save();
  /// On an interrupt: the running sale ends with `why` (the connection as it was: open, most
  /// often), and is kept unless a sale failed before; the recording is written (false when it
  /// could not be, which it says). Anything the program does after waits for good, since it is
  /// about to end.
  bool SaveInterrupted(const std::string& why);

 private:
  /// Forwards what a connection tells to the running sale's recorder, under the lock.
  class GuardedObserver final : public WireObserver {
   public:
    explicit GuardedObserver(KeptRecording& kept) : kept_(kept) {}
    void Sent(std::string_view line, Time at) override;
    void Received(std::string_view bytes, Time at) override;
    void Ended(ReplyEnd end, Time at) override;
    void Read(const ReadResult& result, std::chrono::milliseconds timeout) override;

   private:
    KeptRecording& kept_;
  };

  void Keep(Recording recording, bool failed);
  bool Write();

  std::mutex mutex_;
  std::unique_ptr<RecordFile> file_;
  std::optional<WireRecorder> running_;
  Clock running_clock_;  // what an open end is timed on
  GuardedObserver observer_{*this};
  std::optional<Recording> kept_;
  bool kept_failure_ = false;
  std::optional<Recording> input_;  // what KeepInput's reader gave before a sale started
  bool reached_service_ = false;
  bool saved_ = false;
};

}  // namespace cardreader::sale
