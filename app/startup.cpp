#include "startup.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/guarded_text.h"
#include "exchange/qt/guarded_messages.h"
#include "window/window_font.h"

// Resources linked from a static library are registered by name, outside any namespace.
static void RegisterResources() { Q_INIT_RESOURCE(app); }

namespace cardreader {

namespace {

constexpr const char* kVirtualDisplayAdvice =
    "Start it from a desktop session, or without a screen under a virtual one:\n"
    "  xvfb-run -a velmora-pos-tester\n";

// Names the window-system settings that Qt chooses by, as they stand.
void PrintSetting(const char* name) {
  const char* value = std::getenv(name);
  if (value && *value) {
    StandardError().Write(std::string("  ") + name + "=" + value + "\n");
  } else {
    StandardError().Write(std::string("  ") + name + " is not set\n");
  }
}

[[noreturn]] void EndWithoutWindowSystem() {
  StandardError().Write(
      "velmora-pos-tester could not open its window: the display does not answer, or the "
      "window system's platform plugin is missing, failed or found no screen (Qt's reason, if it "
      "gave one, is above). It chose by:\n");
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) PrintSetting(name);
  StandardError().Write(kVirtualDisplayAdvice);
  std::fflush(stderr);
  // Inside Qt's constructor nothing is worth tearing down; Qt's own way out would abort.
  std::_Exit(kNoWindowSystemStatus);
}

// While the application starts, Qt's fatal message (no platform could be initialised) ends the
// program in the tool's words; every other message goes where the others go.
void StartingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) EndWithoutWindowSystem();
  GuardedQtMessage(type, context, message);
}

// Qt aborts with a cryptic plugin message when there is no display at all; say so before it.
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

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
  if (!HasDisplay()) {
    StandardError().Write(
        "velmora-pos-tester is a desktop program and needs a display, but none is set "
        "(DISPLAY and WAYLAND_DISPLAY are empty).\n");
    StandardError().Write(kVirtualDisplayAdvice);
    std::exit(kNoWindowSystemStatus);
  }
  qInstallMessageHandler(StartingHandler);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(GuardedQtMessage);
  // A platform can start without any screen (linuxfb without a frame buffer); Qt would abort
  // at the window's creation, so this is one more window system that cannot be reached.
  if (QApplication::screens().isEmpty()) EndWithoutWindowSystem();
  return application;
}

void ChooseEventDispatcher() {
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

std::unique_ptr<TFrm_Velmora> ShowMainWindow() {
  RegisterResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/card-reader.png")));
  InstallWindowFont();
  auto window = std::make_unique<TFrm_Velmora>();
  window->show();
  return window;
}

}  // namespace cardreader
