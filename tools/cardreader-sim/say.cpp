#include "say.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exchange/card_number.h"
#include "exchange/guarded_text.h"
#include "exchange/utf8.h"

namespace cardreader::sim {

void Say(const std::string& text) {
  StandardError().Write("cardreader-sim: " + EscapedText(MaskCardNumbers(text), Escape::kControls) +
                        "\n");
  std::fflush(stderr);
}

bool Print(const std::string& text) {
  if (StandardOutput().Write(text) && std::fflush(stdout) == 0) return true;
  Say(std::string("write error: ") + std::strerror(errno));
  return false;
}

}  // namespace cardreader::sim
