#include "widget_panel.h"

#include <stdexcept>

namespace cardreader {

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <class Control>
Control* FindControl(QWidget& form, std::string_view name) {
  auto* control = form.findChild<Control*>(FromUtf8(name));
  if (!control) throw std::logic_error("the form has no control " + std::string(name));
  return control;
}

}  // namespace

WidgetPanel::WidgetPanel(QWidget& form) : status_(FindControl<QLabel>(form, "Lbl_ResponseMsg")) {
  for (Field field : {Field::txtAmount, Field::Edt_Port}) {
    edits_[field] = FindControl<QLineEdit>(form, ControlName(field));
  }
  for (Field field : kReplyFields) edits_[field] = FindControl<QLineEdit>(form, ControlName(field));
}

QLineEdit& WidgetPanel::Edit(Field field) const { return *edits_.at(field); }

std::string WidgetPanel::Text(Field field) const { return Edit(field).text().toStdString(); }

void WidgetPanel::SetText(Field field, std::string_view text) {
  Edit(field).setText(FromUtf8(text));
}

void WidgetPanel::SetStatusText(std::string_view text) {
  status_->setText(FromUtf8(text));
  // The label is named "Status" for screen readers; its message is read as the description,
  // whose change Qt announces.
  status_->setAccessibleDescription(status_->text());
}

void WidgetPanel::SetStatusColour(Colour colour) {
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, QColor(colour.red, colour.green, colour.blue));
  status_->setPalette(palette);
}

}  // namespace cardreader
