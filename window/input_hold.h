#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

class QEvent;

namespace cardreader {

/// Holds the operator's input back while an exchange runs and delivers it afterwards, in the
/// order it came, and shows the busy cursor meanwhile.
///
/// The exchange waits in local event loops so that the window keeps painting. Qt could exclude
/// input from those loops by itself, but it counts the window manager's close request as input
/// too, and the window must be able to close in the middle of an exchange. So everything else,
/// the close request included, passes while mouse, key, wheel, touch, shortcut and drop events
/// are kept. Actions that reach a control without any input event (a screen reader's press,
/// a click made by a program) are kept in the same queue through Run.
class InputHold final : public QObject {
 public:
  explicit InputHold(QObject* parent = nullptr);
  ~InputHold() override;

  /// Starts holding input; returns to passing it, and replays what was held, when the guard
  /// goes away.
  class Guard {
   public:
    explicit Guard(InputHold& hold);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    InputHold& hold_;
  };

  /// Runs `action` now, or, while input is held, after the held input that came before it.
  void Run(std::function<void()> action);

  /// Forgets what was held: for a window that is closing.
  void Discard();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // An event to deliver again (a receiver and the means to remake the event), or an action.
  struct Held {
    QPointer<QObject> receiver;
    std::function<std::unique_ptr<QEvent>()> remake;
    std::function<void()> action;
  };
  void Replay();

  bool holding_ = false;
  QEvent* replaying_ = nullptr;
  std::deque<Held> held_;
};

}  // namespace cardreader
