#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "exchange/utf8.h"

namespace cardreader::fuzz {

/// Stops the run with a message when a property does not hold; libFuzzer keeps the input.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline bool IsValidUtf8(std::string_view text) { return ToValidUtf8(text) == text; }

}  // namespace cardreader::fuzz
