#pragma once

#include <map>

#include "response_panel.h"

namespace cardreader {

/// A response panel held in memory, for the command line and for tests. It starts as the
/// window does: amount "1000", port "1024", everything else empty, the status in the colour it
/// starts with.
class MemoryPanel final : public ResponsePanel {
 public:
  MemoryPanel();

  std::string Text(Field field) const override;
  void SetText(Field field, std::string_view text) override;
  void SetStatusText(std::string_view text) override;
  void SetStatusColour(Colour colour) override;

  const std::string& StatusText() const { return status_text_; }
  Colour StatusColour() const { return status_colour_; }
  /// How many times the status text was set since construction.
  int StatusTextWrites() const { return status_text_writes_; }

 private:
  std::map<Field, std::string> texts_;
  std::string status_text_;
  Colour status_colour_ = Colour::kWindowText;
  int status_text_writes_ = 0;
};

}  // namespace cardreader
