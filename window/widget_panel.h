#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>

#include <array>
#include <string>

#include "exchange/response_panel.h"

namespace Ui {
class TFrm_Velmora;
}

namespace cardreader {

/// How the status line draws `colour`.
QColor DrawnColour(Colour colour);

/// The response panel on the window's controls: each field is the form's line edit of the same
/// name, the status line is its label `Lbl_ResponseMsg`. A value is shown with its direction
/// controls escaped, so that its characters stand in the order they came, and read back as it
/// was set until the field is edited, so that the status rule reads the codes as they came.
class WidgetPanel final : public ResponsePanel {
 public:
  explicit WidgetPanel(const Ui::TFrm_Velmora& form);

  std::string Text(Field field) const override;
  void SetText(Field field, std::string_view text) override;
  void SetStatusText(std::string_view text) override;
  void SetStatusColour(Colour colour) override;

 private:
  std::array<QLineEdit*, kFieldCount> edits_;
  std::array<std::string, kFieldCount> values_;  // as last set, before escaping
  QLabel* status_;
};

}  // namespace cardreader
