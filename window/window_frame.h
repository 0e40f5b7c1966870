#pragma once

class QWidget;

namespace cardreader {

/// Gives a top-level window the frame of a sizeable tool window: a title bar with a close box
/// only, resizable edges, and a taskbar button of its own.
void SetToolWindowFrame(QWidget& window);

}  // namespace cardreader
