#pragma once

#include <QLabel>
#include <QLineEdit>

#include <map>

#include "exchange/response_panel.h"

namespace cardreader {

/// The response panel on the window's controls: each field is the line edit of the same name,
/// the status line is the label `Lbl_ResponseMsg`.
class WidgetPanel final : public ResponsePanel {
 public:
  /// Finds the controls by name among the children of `form`.
  explicit WidgetPanel(QWidget& form);

  std::string Text(Field field) const override;
  void SetText(Field field, std::string_view text) override;
  void SetStatusText(std::string_view text) override;
  void SetStatusColour(Colour colour) override;

 private:
  QLineEdit& Edit(Field field) const;

  std::map<Field, QLineEdit*> edits_;
  QLabel* status_;
};

}  // namespace cardreader
