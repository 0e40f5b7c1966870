#include "record_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "console.h"
#include "exchange/guarded_text.h"
#include "inspection/recording_concealment.h"
#include "inspection/recording_text.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cardreader::sale {

namespace {

// As the system's own limit on links in a path (SYMLOOP_MAX is often 40).
constexpr int kMostLinksFollowed = 40;
// Names taken by other runs' files before one is free: far more than ever meet.
constexpr int kMostTemporaryNamesTried = 100;

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

Expected<std::unique_ptr<RecordFile>> RecordFile::Create(const std::string& target) {
  if (target == "-") {
    return Unexpected{"a recording is written to a file, not to standard output: name one"};
  }
  // Without a file's name there is nothing to move the finished recording onto, which would
  // only show after the sale had been run.
  if (PathOf(target).filename().empty()) {
    return Unexpected{"a recording needs a file name"};
  }
  // A link is followed, so that the file it names gets the recording and the link stays; a
  // link that names nothing yet names the file to make.
  std::filesystem::path real = PathOf(target);
  std::error_code status;
  for (int links = 0; std::filesystem::is_symlink(real, status); ++links) {
    if (links == kMostLinksFollowed) {
      return Unexpected{std::strerror(ELOOP)};
    }
    const std::filesystem::path to = std::filesystem::read_symlink(real, status);
    if (status) {
      return Unexpected{status.message()};
    }
    real = to.is_absolute() ? to : real.parent_path() / to;
  }
  // Only a regular file is replaced: a device, a pipe or a socket would become one.
  const std::filesystem::file_status found = std::filesystem::status(real, status);
  if (std::filesystem::exists(found) && !std::filesystem::is_regular_file(found)) {
    return Unexpected{std::filesystem::is_directory(found) ? "it is a folder"
                      : std::filesystem::is_fifo(found) ? "it is a pipe (FIFO), not a regular file"
                      : std::filesystem::is_socket(found) ? "it is a socket, not a regular file"
                      : std::filesystem::is_character_file(found) ||
                              std::filesystem::is_block_file(found)
                          ? "it is a device, not a regular file"
                          : "it is not a regular file"};
  }
  const std::u8string real_name = real.u8string();
  const std::string real_target(real_name.begin(), real_name.end());
  // Beside the target, so that moving it into place never crosses file systems; a short name
  // of its own, so that it fits wherever the target's name does (up to the system's longest
  // name) and two runs recording to one target do not meet.
  const std::filesystem::path folder = real.parent_path();
  std::string temporary;
  int descriptor = -1;
  std::random_device entropy;
  for (int tries = 0; descriptor < 0 && tries < kMostTemporaryNamesTried; ++tries) {
    char name[32];
    std::snprintf(name, sizeof name, "cardreader-%08x.tmp", static_cast<unsigned>(entropy()));
    const std::u8string path = (folder / name).u8string();
    temporary.assign(path.begin(), path.end());
#ifdef _WIN32
    descriptor = _wopen(PathOf(temporary).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                        _S_IREAD | _S_IWRITE);
#else
    descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (descriptor < 0 && errno != EEXIST) break;
  }
#ifdef _WIN32
  std::FILE* file = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
#else
  // The file takes the target's place, so it takes its mode and owner too (an owner only as far
  // as the system lets this user give it), before anything is written to it; a new file has
  // the mode the user's umask gives.
  struct stat existing {};
  if (descriptor >= 0 && stat(real_target.c_str(), &existing) == 0) {
    if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
      // Not this user's to give: the group alone, where it is one of the user's.
      (void)!fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid);
    }
    fchmod(descriptor, existing.st_mode & 07777);
  }
  std::FILE* file = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
#endif
  if (!file) {
    // The file is made in the folder, so the folder is what refused.
    const std::u8string folder_name = folder.empty() ? u8"." : folder.u8string();
    return Unexpected{"cannot make a file in its folder " +
                      QuotedName(std::string(folder_name.begin(), folder_name.end())) + ": " +
                      std::strerror(errno)};
  }
  return std::unique_ptr<RecordFile>(new RecordFile(real_target, temporary, file));
}

RecordFile::~RecordFile() {
  if (file_) std::fclose(file_);
  if (!kept_) RemoveTemporary();
}

void RecordFile::RemoveTemporary() {
  std::error_code ignored;
  std::filesystem::remove(PathOf(temporary_), ignored);
}

Expected<void> RecordFile::Keep(std::string_view recording) {
  // The recording's builder conceals card numbers already; the guard is for whatever it missed.
  const std::string text = GuardedText(recording, TextKind::kJson);
  // Each step's own reason: a full disk often shows only when the data leaves the buffer.
  bool written =
      std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0;
#ifdef _WIN32
  written = written && _commit(_fileno(file_)) == 0;
#else
  written = written && fsync(fileno(file_)) == 0;
#endif
  std::string error;
  if (!written) error = std::strerror(errno);
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (written && closed != 0) {
    error = std::strerror(errno);
    written = false;
  }
  // Removed here as well as on destruction: after an interrupt the program ends by the signal,
  // and no destructor runs.
  if (!written) {
    RemoveTemporary();
    return Unexpected{error};
  }
  std::error_code moved;
  std::filesystem::rename(PathOf(temporary_), PathOf(target_), moved);
  if (moved) {
    RemoveTemporary();
    return Unexpected{moved.message()};
  }
  kept_ = true;
  return {};
}

void KeptRecording::GuardedObserver::Sent(std::string_view line, Time at) {
  const std::lock_guard lock(kept_.mutex_);
  kept_.running_->Sent(line, at);
}

void KeptRecording::GuardedObserver::Received(std::string_view bytes, Time at) {
  const std::lock_guard lock(kept_.mutex_);
  kept_.running_->Received(bytes, at);
}

void KeptRecording::GuardedObserver::Ended(ReplyEnd end, Time at) {
  const std::lock_guard lock(kept_.mutex_);
  kept_.running_->Ended(end, at);
}

void KeptRecording::GuardedObserver::Read(const ReadResult& result,
                                          std::chrono::milliseconds timeout) {
  const std::lock_guard lock(kept_.mutex_);
  kept_.running_->Read(result, timeout);
}

ReadBytes KeptRecording::KeepInput(ReadBytes read, std::string request) {
  const std::lock_guard lock(mutex_);
  input_.emplace().request = std::move(request);
  input_->end = RecordedEnd::kOpen;
  return [this, read = std::move(read)](char* buffer, std::size_t size, std::string& error) {
    const std::size_t got = read(buffer, size, error);
    const std::lock_guard keeping(mutex_);
    if (input_ && got > 0) input_->pieces.push_back({{}, std::string(buffer, got)});
    return got;
  };
}

WireObserver& KeptRecording::StartSale(Clock clock) {
  const std::lock_guard lock(mutex_);
  input_.reset();  // from here, the sale's own recording keeps what it plays
  running_.emplace();
  running_clock_ = std::move(clock);
  return observer_;
}

void KeptRecording::Keep(Recording recording, bool failed) {
  if (kept_failure_) return;
  kept_ = std::move(recording);
  kept_failure_ = failed;
}

void KeptRecording::EndSale(std::string exchange_end, bool failed,
                            const std::optional<std::string>& refused_request) {
  const std::lock_guard lock(mutex_);
  if (running_ && running_->HasRequest()) {
    reached_service_ = true;
    Keep(running_->Finish(std::move(exchange_end), running_clock_()), failed);
  } else if (refused_request) {
    Recording refused;
    refused.request = *refused_request;
    refused.end = RecordedEnd::kRefused;
    FinishRecording(refused, std::move(exchange_end));
    Keep(std::move(refused), failed);
  }
  running_.reset();
}

bool KeptRecording::Write() {
  if (saved_) return true;
  saved_ = true;
  if (!kept_ || !reached_service_) {
    file_->RemoveTemporary();
    Complain("nothing recorded: no request reached a service");
    return false;
  }
  if (const Expected<void> kept = file_->Keep(RecordingText(*kept_)); !kept) {
    Complain("cannot write the recording: " + kept.error());
    return false;
  }
  if (kept_->concealed_card_numbers > 0) {
    // The file differs from the wire here, and whoever replays it should know.
    const int count = kept_->concealed_card_numbers;
    Complain("the recording conceals " +
             (count == 1 ? std::string("a card number: only its")
                         : std::to_string(count) + " card numbers: only their") +
             " first 6 and last 4 digits are kept");
  }
  return true;
}

bool KeptRecording::Save() {
  const std::lock_guard lock(mutex_);
  return Write();
}

bool KeptRecording::SaveInterrupted(const std::string& why) {
  mutex_.lock();  // and never unlocked: the program ends, and must not go on writing
  if (running_ && running_->HasRequest()) {
    reached_service_ = true;
    Keep(running_->Finish(why, running_clock_()), true);
  } else if (input_) {
    reached_service_ = true;
    FinishRecording(*input_, why);
    Keep(std::move(*input_), true);
  }
  running_.reset();
  return Write();
}

}  // namespace cardreader::sale
