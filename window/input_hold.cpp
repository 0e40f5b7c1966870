#include "input_hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>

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

// What it takes to make `event` again later. Pointer events are rebuilt from their values only
// when they are replayed: Qt keeps one current point per device, which a pointer event made
// earlier may still share, so later input would move a stored event's position.
std::function<std::unique_ptr<QEvent>()> Remake(const QEvent& event) {
  if (const auto* mouse = dynamic_cast<const QMouseEvent*>(&event)) {
    return [type = mouse->type(), local = mouse->position(), scene = mouse->scenePosition(),
            global = mouse->globalPosition(), button = mouse->button(), buttons = mouse->buttons(),
            modifiers = mouse->modifiers(), device = mouse->pointingDevice(),
            timestamp = mouse->timestamp()] {
      auto copy = std::make_unique<QMouseEvent>(type, local, scene, global, button, buttons,
                                                modifiers, device);
      copy->setTimestamp(timestamp);
      return std::unique_ptr<QEvent>(std::move(copy));
    };
  }
  if (const auto* wheel = dynamic_cast<const QWheelEvent*>(&event)) {
    return
        [local = wheel->position(), global = wheel->globalPosition(), pixels = wheel->pixelDelta(),
         angle = wheel->angleDelta(), buttons = wheel->buttons(), modifiers = wheel->modifiers(),
         phase = wheel->phase(), inverted = wheel->inverted(), source = wheel->source(),
         device = wheel->pointingDevice(), timestamp = wheel->timestamp()] {
          auto copy = std::make_unique<QWheelEvent>(local, global, pixels, angle, buttons,
                                                    modifiers, phase, inverted, source, device);
          copy->setTimestamp(timestamp);
          return std::unique_ptr<QEvent>(std::move(copy));
        };
  }
  return [copy = std::shared_ptr<QEvent>(event.clone())] {
    return std::unique_ptr<QEvent>(copy->clone());
  };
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
  held_.push_back({watched, Remake(*event)});
  return true;
}

void InputHold::Replay() {
  // A replayed event may start another exchange; what is still held then waits for its end.
  while (!holding_ && !held_.empty()) {
    HeldEvent next = std::move(held_.front());
    held_.pop_front();
    if (!next.receiver) continue;
    const std::unique_ptr<QEvent> event = next.remake();
    replaying_ = event.get();
    QCoreApplication::sendEvent(next.receiver, event.get());
    replaying_ = nullptr;
  }
}

}  // namespace cardreader
