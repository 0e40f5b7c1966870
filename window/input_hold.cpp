#include "input_hold.h"

#include <QCoreApplication>
#include <QEvent>

namespace cardreader {

namespace {

bool IsOperatorInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputHold::InputHold(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() = default;

InputHold::Guard::Guard(InputHold& hold) : hold_(hold) { hold_.holding_ = true; }

InputHold::Guard::~Guard() {
  hold_.holding_ = false;
  // Replay from the event loop, not from inside the handler that held the input: a held click
  // on the send button must start its exchange after this one has fully returned.
  QMetaObject::invokeMethod(&hold_, &InputHold::Replay, Qt::QueuedConnection);
}

void InputHold::Discard() { held_.clear(); }

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
  if (!holding_ || event == replaying_ || !IsOperatorInput(event->type())) return false;
  held_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
  return true;
}

void InputHold::Replay() {
  // A replayed event may start another exchange; what is still held then waits for its end.
  while (!holding_ && !held_.empty()) {
    HeldEvent next = std::move(held_.front());
    held_.pop_front();
    if (!next.receiver) continue;
    replaying_ = next.event.get();
    QCoreApplication::sendEvent(next.receiver, next.event.get());
    replaying_ = nullptr;
  }
}

}  // namespace cardreader
