#include "widget_panel.h"

#include <QApplication>

#include "exchange/guarded_text.h"
#include "exchange/utf8.h"
#include "ui_frm_velmora.h"

namespace cardreader {

namespace {

// What a field or the status line is given, as it is drawn: through the guard, as every text
// that leaves the program goes.
QString Shown(std::string_view text) {
  const std::string guarded = GuardedText(text, TextKind::kPlain);
  return QString::fromUtf8(guarded.data(), static_cast<qsizetype>(guarded.size()));
}

}  // namespace

// Edits are stored in the macro list's order and indexed by Field value, so the two orders must
// match.
WidgetPanel::WidgetPanel(const Ui::TFrm_Velmora& form)
    : edits_{
#define CARDREADER_FORM_EDIT(control, reply_key) form.control,
          CARDREADER_PANEL_FIELDS(CARDREADER_FORM_EDIT)
#undef CARDREADER_FORM_EDIT
      },
      status_(form.Lbl_ResponseMsg) {
}

std::string WidgetPanel::Text(Field field) const {
  const auto index = static_cast<std::size_t>(field);
  const QString shown = edits_[index]->text();
  if (shown == Shown(EscapedText(values_[index], Escape::kDirectionControls))) {
    return values_[index];
  }
  return shown.toStdString();
}

void WidgetPanel::SetText(Field field, std::string_view text) {
  const auto index = static_cast<std::size_t>(field);
  values_[index] = text;
  edits_[index]->setText(Shown(EscapedText(text, Escape::kDirectionControls)));
}

void WidgetPanel::SetStatusText(std::string_view text) {
  status_->setText(Shown(text));
  // The label is named "Status" for screen readers; its message is read as the description,
  // whose change Qt announces.
  status_->setAccessibleDescription(status_->text());
}

QColor DrawnColour(Colour colour) {
  switch (colour) {
    case Colour::kBlack:
      return QColor(0, 0, 0);
    case Colour::kGreen:
      return QColor(0, 128, 0);
    case Colour::kRed:
      return QColor(255, 0, 0);
    case Colour::kWindowText:
      break;
  }
  return QApplication::palette().color(QPalette::WindowText);
}

void WidgetPanel::SetStatusColour(Colour colour) {
  // Changing a copy keeps the label's other palette roles.
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, DrawnColour(colour));
  status_->setPalette(palette);
}

}  // namespace cardreader
