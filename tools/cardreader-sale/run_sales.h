#pragma once

#include "options.h"

namespace cardreader::sale {

/// Runs the sales the options ask for (one, or --repeat of them, live or from --from), prints
/// the fields, the summary and the findings, keeps the recording, and returns the exit status.
int RunSales(const Options& options);

}  // namespace cardreader::sale
