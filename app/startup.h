#pragma once

#include <QApplication>

#include <memory>

#include "window/frm_velmora.h"

namespace cardreader {

/// To be called before the application object exists: Qt's own event dispatcher rather than
/// GLib's, unless the user chose with QT_NO_GLIB. An exchange waits in the event loop several
/// times, and GLib's dispatcher makes about a third more system calls per exchange on Linux.
void ChooseEventDispatcher();

/// What the window program exits with when it cannot open its window: no display is set, the
/// display does not answer, or the window system's platform plugin is missing, fails or finds
/// no screen.
inline constexpr int kNoWindowSystemStatus = 2;

/// The application object, or, where there is no window system to reach, the tool's own
/// message on standard error and the end of the program with kNoWindowSystemStatus (Qt itself
/// would abort, advising a reinstall).
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv);

/// Everything start-up does after the application object exists: the icon, the window's font,
/// and the main window, created and shown (centred; showing it clears the panel).
std::unique_ptr<TFrm_Velmora> ShowMainWindow();

}  // namespace cardreader
