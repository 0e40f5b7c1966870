#include "window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace cardreader {

void InstallWindowFont() {
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) return;
  QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
}

}  // namespace cardreader
