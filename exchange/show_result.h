#pragma once

#include "response_panel.h"

namespace cardreader {

/// Sets the status line from the panel's reason and return codes as they stand now: a reason
/// of 109 makes the return code a bank response, shown in black; otherwise it is a device
/// result, green for 100 and red for anything else. Text first, then colour.
void ShowResult(ResponsePanel& panel);

}  // namespace cardreader
