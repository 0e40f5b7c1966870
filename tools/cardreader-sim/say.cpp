#include "say.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "exchange/card_number.h"
#include "exchange/counted_noun.h"
#include "exchange/guarded_text.h"
#include "exchange/utf8.h"

namespace cardreader::sim {

namespace {

void WriteMessage(const std::string& line) {
  StandardError().Write(line);
  std::fflush(stderr);
}

// Standard error written on a thread of its own: whatever the system's write waits for, the
// event loop that answers tills only queues. The thread ends with the program.
class MessageWriter {
 public:
  void Queue(std::string line) {
    std::unique_lock lock(mutex_);
    if (abandoned_) {
      ++lost_;
      return;
    }
    if (at_once_) {
      lock.unlock();
      WriteMessage(line);
      return;
    }
    if (held_bytes_ + line.size() > kMostMessagesHeld) {
      ++dropped_;
      return;
    }
    held_bytes_ += line.size();
    held_.push_back(std::move(line));
    if (!writer_.joinable()) writer_ = std::thread([this] { WriteHeld(); });
    wake_.notify_one();
  }

  // A standard error that takes nothing for kMostDrainStall gets no more: the writer is left
  // blocked in its write, what it still holds is counted as lost, and so is every later line.
  void Drain() {
    std::unique_lock lock(mutex_);
    if (abandoned_) return;
    at_once_ = true;
    wake_.notify_one();
    if (!writer_.joinable()) return;
    std::uint64_t progress = written_;
    while (!finished_) {
      if (!wake_.wait_for(lock, kMostDrainStall,
                          [this, progress] { return finished_ || written_ != progress; })) {
        abandoned_ = true;
        lost_ += held_.size() + dropped_ + 1;  // the one in the write, too
        held_.clear();
        dropped_ = 0;
        writer_.detach();
        return;
      }
      progress = written_;
    }
    lock.unlock();
    writer_.join();
  }

  std::uint64_t Lost() {
    std::lock_guard lock(mutex_);
    return lost_;
  }

  bool Abandoned() {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }

  ~MessageWriter() { Drain(); }

 private:
  void WriteHeld() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return !held_.empty() || dropped_ > 0 || at_once_; });
      if (held_.empty() && dropped_ == 0) {  // at once from now on
        finished_ = true;
        wake_.notify_all();
        return;
      }
      std::string line;
      if (!held_.empty()) {
        line = std::move(held_.front());
        held_.pop_front();
        held_bytes_ -= line.size();
      } else {
        // Said once the held messages before it are out: the reader learns what it missed.
        line = "cardreader-sim: " + Counted(dropped_, "message") +
               " could not be said: standard error took nothing for a while\n";
        dropped_ = 0;
      }
      lock.unlock();
      WriteMessage(line);
      lock.lock();
      ++written_;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> held_;
  std::size_t held_bytes_ = 0;
  std::size_t dropped_ = 0;
  bool at_once_ = false;
  bool finished_ = false;   // the writer has written all and ended
  bool abandoned_ = false;  // standard error took nothing while draining: no more is written
  std::uint64_t written_ = 0;
  std::uint64_t lost_ = 0;
  std::thread writer_;
};

MessageWriter& Messages() {
  static MessageWriter writer;
  return writer;
}

}  // namespace

std::string MessageLine(std::string_view text) {
  // Cut after masking, so that no cut leaves a run of digits that the mask would no longer take
  // for a number.
  std::string masked = MaskCardNumbers(text);
  if (masked.size() > kMostSaid) {
    std::size_t cut = kMostSaid;
    while (cut > 0 && (static_cast<unsigned char>(masked[cut]) & 0xC0) == 0x80) --cut;
    const std::size_t more = masked.size() - cut;
    masked.resize(cut);
    masked += "\u2026 (" + Counted(more, "byte") + " more)";
  }
  return "cardreader-sim: " + EscapedText(masked, Escape::kControls) + "\n";
}

void Say(const std::string& text) { Messages().Queue(MessageLine(text)); }

void SayTheRestAtOnce() { Messages().Drain(); }

std::uint64_t MessagesLost() { return Messages().Lost(); }

bool StandardErrorStalled() { return Messages().Abandoned(); }

bool Print(const std::string& text) {
  if (StandardOutput().Write(text) && std::fflush(stdout) == 0) return true;
  Say(std::string("write error: ") + std::strerror(errno));
  return false;
}

}  // namespace cardreader::sim
