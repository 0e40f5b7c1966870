#pragma once

#include <memory>

#include "window/frm_velmora.h"

namespace cardreader {

/// Everything start-up does after the application object exists: the icon, the window's font,
/// and the main window, created and shown (centred; showing it clears the panel).
std::unique_ptr<TFrm_Velmora> ShowMainWindow();

}  // namespace cardreader
