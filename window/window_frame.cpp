#include "window_frame.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace cardreader {

void SetToolWindowFrame(QWidget& window) {
  constexpr Qt::WindowFlags kTitleAndCloseBox =
      Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
#ifdef Q_OS_WIN
  // Windows draws a tool window with a small title bar and a close box only. Such a window has
  // a taskbar button only when it also carries the app-window style, which Qt leaves out; Qt
  // sets the styles again only when the flags change, so it is added once, after them.
  window.setWindowFlags(Qt::Tool | kTitleAndCloseBox);
  const auto handle = reinterpret_cast<HWND>(window.winId());
  SetWindowLongPtrW(handle, GWL_EXSTYLE, GetWindowLongPtrW(handle, GWL_EXSTYLE) | WS_EX_APPWINDOW);
  // Qt lets no tool window end the application when it closes; this one is the application.
  window.setAttribute(Qt::WA_QuitOnClose);
#else
  // Other desktops drop a tool window from their taskbars, so here the window is an ordinary
  // one with a title bar and a close box only.
  window.setWindowFlags(Qt::Window | kTitleAndCloseBox);
#endif
}

}  // namespace cardreader
