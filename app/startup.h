#pragma once

#include <memory>

#include "window/frm_velmora.h"

namespace cardreader {

/// To be called before the application object exists: Qt's own event dispatcher rather than
/// GLib's, unless the user chose with QT_NO_GLIB. An exchange waits in the event loop several
/// times, and GLib's dispatcher makes about a third more system calls per exchange on Linux.
void ChooseEventDispatcher();

/// Everything start-up does after the application object exists: the icon, the window's font,
/// and the main window, created and shown (centred; showing it clears the panel).
std::unique_ptr<TFrm_Velmora> ShowMainWindow();

}  // namespace cardreader
