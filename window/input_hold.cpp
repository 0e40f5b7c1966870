#include "input_hold.h"

#include <algorithm>
#include <iterator>

#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

namespace cardreader {

namespace {

// A set, not a switch: Qt's event types are an open list of some hundred and fifty, of which
// these few are what an operator does.
bool IsOperatorInput(QEvent::Type type) {
  static constexpr QEvent::Type kOperatorInput[] = {
      QEvent::MouseButtonPress,
      QEvent::MouseButtonRelease,
      QEvent::MouseButtonDblClick,
      QEvent::MouseMove,
      QEvent::Wheel,
      QEvent::KeyPress,
      QEvent::KeyRelease,
      QEvent::InputMethod,
      QEvent::ContextMenu,
      QEvent::TouchBegin,
      QEvent::TouchUpdate,
      QEvent::TouchEnd,
      QEvent::TouchCancel,
      QEvent::TabletPress,
      QEvent::TabletMove,
      QEvent::TabletRelease,
      QEvent::Shortcut,
      QEvent::Drop,
  };
  return std::ranges::find(kOperatorInput, type) != std::end(kOperatorInput);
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
  if (const auto* drop = dynamic_cast<const QDropEvent*>(&event)) {
    // The dragged data belongs to the drag, which is over by the time the drop is replayed.
    auto data = std::make_shared<QMimeData>();
    for (const QString& format : drop->mimeData()->formats())
      data->setData(format, drop->mimeData()->data(format));
    return [data, position = drop->position(), actions = drop->possibleActions(),
            buttons = drop->buttons(), modifiers = drop->modifiers()] {
      return std::unique_ptr<QEvent>(
          std::make_unique<QDropEvent>(position, actions, data.get(), buttons, modifiers));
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

InputHold::Guard::Guard(InputHold& hold) : hold_(hold) {
  hold_.holding_ = true;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

InputHold::Guard::~Guard() {
  hold_.holding_ = false;
  QGuiApplication::restoreOverrideCursor();
  // Replay from the event loop, not from inside the handler that held the input: a held click
  // on the send button must start its exchange after this one has fully returned.
  QMetaObject::invokeMethod(&hold_, &InputHold::Replay, Qt::QueuedConnection);
}

void InputHold::Run(std::function<void()> action) {
  if (holding_) {
    held_.push_back({nullptr, nullptr, std::move(action)});
  } else {
    action();
  }
}

void InputHold::Discard() { held_.clear(); }

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
  if (!holding_ || event == replaying_ || !IsOperatorInput(event->type())) return false;
  // The drag's source learns that its drop was taken; it is carried out after the exchange.
  if (event->type() == QEvent::Drop) static_cast<QDropEvent*>(event)->acceptProposedAction();
  held_.push_back({watched, Remake(*event), nullptr});
  return true;
}

void InputHold::Replay() {
  // A replayed event may start another exchange; what is still held then waits for its end.
  while (!holding_ && !held_.empty()) {
    Held next = std::move(held_.front());
    held_.pop_front();
    if (next.action) {
      next.action();
      continue;
    }
    if (!next.receiver) continue;
    const std::unique_ptr<QEvent> event = next.remake();
    replaying_ = event.get();
    QCoreApplication::sendEvent(next.receiver, event.get());
    replaying_ = nullptr;
  }
}

}  // namespace cardreader
