#include "startup.h"

#include <QApplication>
#include <QIcon>

#include "window/window_font.h"

// Resources linked from a static library are registered by name, outside any namespace.
static void RegisterResources() { Q_INIT_RESOURCE(app); }

namespace cardreader {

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
