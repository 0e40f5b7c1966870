// Start-up: the application and its one window; the loop runs until the window closes.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "app/startup.h"

namespace {

// Qt aborts with a cryptic plugin message when there is no display; say what is wrong instead.
bool HasDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#else
  return true;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!HasDisplay()) {
    std::fputs(
        "velmora-pos-tester is a desktop program and needs a display, but none is set "
        "(DISPLAY and WAYLAND_DISPLAY are empty).\n"
        "Start it from a desktop session, or without a screen under a virtual one:\n"
        "  xvfb-run -a velmora-pos-tester\n",
        stderr);
    return 2;
  }
  cardreader::ChooseEventDispatcher();
  QApplication application(argc, argv);
  const std::unique_ptr<cardreader::TFrm_Velmora> Frm_Velmora = cardreader::ShowMainWindow();
  return QApplication::exec();
}
