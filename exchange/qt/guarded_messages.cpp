/*
 * Passes Qt's log messages through standard error's card-number guard.
 */
#include "guarded_messages.h"

#include <QString>

#include <cstdio>

#include "exchange/guarded_text.h"

namespace cardreader {

void GuardedQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Without the line feed, Write would hold back the message's last line.
  StandardError().Write(qFormatLogMessage(type, context, message).toStdString() + "\n");
  std::fflush(stderr);
}

}  // namespace cardreader
