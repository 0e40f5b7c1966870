#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>

#include <array>

#include "exchange/response_panel.h"

namespace Ui {
class TFrm_Velmora;
}

namespace cardreader {

/// How the status line draws `colour`.
QColor DrawnColour(Colour colour);

/// The response panel on the window's controls: each field is the form's line edit of the same
/// name, the status line is its label `Lbl_ResponseMsg`.
class WidgetPanel final : public ResponsePanel {
 public:
  explicit WidgetPanel(const Ui::TFrm_Velmora& form);

  std::string Text(Field field) const override;
  void SetText(Field field, std::string_view text) override;
  void SetStatusText(std::string_view text) override;
  void SetStatusColour(Colour colour) override;

 private:
  std::array<QLineEdit*, kFieldCount> edits_;
  QLabel* status_;
};

}  // namespace cardreader
