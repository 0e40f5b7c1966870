#pragma once

// Qt's own messages, for the programs that use Qt: they quote what Qt was given (a font's name,
// a path it cannot watch), so they leave on standard error through its guard (guarded_text.h),
// as every text the programs write.

#include <QtGlobal>

namespace cardreader {

/// A Qt message handler: `message` as Qt would format it, in one line on standard error.
void GuardedQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace cardreader
