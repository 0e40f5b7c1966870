// close_window TITLE: closes the visible top-level window whose title contains TITLE the way the
// desktop does when the operator presses its close box. On Windows that is the system command
// the close box, Alt+F4 and the system menu's Close all send (WM_SYSCOMMAND with SC_CLOSE); on
// X11 it is the window manager's request (WM_DELETE_WINDOW). Exits 0 when a window was asked,
// 1 when none matched, 64 on bad usage.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

#ifdef _WIN32

struct Search {
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  if (IsWindowVisible(window) && std::wstring(text).find(search.title) != std::wstring::npos) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

bool CloseWindow(const char* title) {
  Search search;
  const int length = MultiByteToWideChar(CP_UTF8, 0, title, -1, nullptr, 0);
  search.title.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, title, -1, search.title.data(), length);
  search.title.resize(static_cast<std::size_t>(length - 1));
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found && PostMessageW(search.found, WM_SYSCOMMAND, SC_CLOSE, 0);
}

#else

std::string WindowTitle(Display* display, Window window) {
  const Atom utf8_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, utf8_name, 0, 1024, False, utf8, &type, &format, &count,
                         &left, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  char* name = nullptr;
  if (title.empty() && XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Depth first: toolkits may put their top-level windows under frames of their own.
Window FindWindow(Display* display, Window parent, const char* title) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable &&
        WindowTitle(display, children[i]).find(title) != std::string::npos) {
      found = children[i];
    } else {
      found = FindWindow(display, children[i], title);
    }
  }
  if (children) XFree(children);
  return found;
}

bool CloseWindow(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("close_window: cannot open the display\n", stderr);
    return false;
  }
  const Window window = FindWindow(display, DefaultRootWindow(display), title);
  if (window) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != 0;
}

#endif

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2 || !*argv[1]) {
    std::fputs("usage: close_window TITLE\n", stderr);
    return 64;
  }
  return CloseWindow(argv[1]) ? 0 : 1;
}
