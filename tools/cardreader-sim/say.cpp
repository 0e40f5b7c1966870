#include "say.h"

#include <cstdio>

#include "exchange/card_number.h"
#include "exchange/guarded_text.h"
#include "exchange/utf8.h"

namespace cardreader::sim {

void Say(const std::string& text) {
  StandardError().Write("cardreader-sim: " + EscapedText(MaskCardNumbers(text), Escape::kControls) +
                        "\n");
  std::fflush(stderr);
}

void Print(const std::string& text) {
  StandardOutput().Write(text);
  std::fflush(stdout);
}

}  // namespace cardreader::sim
