#include "say.h"

#include <cerrno>
#include <condition_variable>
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

  void Drain() {
    std::unique_lock lock(mutex_);
    at_once_ = true;
    wake_.notify_one();
    lock.unlock();
    if (writer_.joinable()) writer_.join();
  }

  ~MessageWriter() { Drain(); }

 private:
  void WriteHeld() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return !held_.empty() || dropped_ > 0 || at_once_; });
      if (held_.empty() && dropped_ == 0) return;  // at once from now on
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
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> held_;
  std::size_t held_bytes_ = 0;
  std::size_t dropped_ = 0;
  bool at_once_ = false;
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

bool Print(const std::string& text) {
  if (StandardOutput().Write(text) && std::fflush(stdout) == 0) return true;
  Say(std::string("write error: ") + std::strerror(errno));
  return false;
}

}  // namespace cardreader::sim
