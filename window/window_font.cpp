#include "window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace cardreader {

void InstallWindowFont() {
#ifndef Q_OS_WIN  // Windows has Tahoma of its own
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) return;
  QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
#endif
}

}  // namespace cardreader
