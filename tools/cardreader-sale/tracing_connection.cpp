#include "tracing_connection.h"

#include <cstdio>

namespace cardreader::sale {

// Flushed, for whoever watches the trace live: Windows buffers a redirected standard error.
void Trace(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace cardreader::sale
