#include "frm_velmora.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include <vector>

#include "exchange/qt/tcp_line_connection.h"
#include "exchange/sale_exchange.h"
#include "exchange/sale_request.h"
#include "ui_frm_velmora.h"
#include "window_frame.h"

namespace cardreader {

namespace {

// Lets the reply's fields and the status line fill their own backgrounds with the colour the
// group box shows behind each, so that a new value repaints its control alone: a control that
// shows through repaints the group box too, whose style draws its whole frame again (from a
// pixmap looked up on every paint), the costliest part of the frame that shows a sale.
void FillOwnBackgrounds(QGroupBox& box, QLabel& status) {
  QImage drawn(box.size(), QImage::Format_ARGB32_Premultiplied);
  box.render(&drawn, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  std::vector<QWidget*> controls{&status};
  for (QLineEdit* field : box.findChildren<QLineEdit*>()) {
    // A field draws its white panel itself; what it fills is only the corners around it.
    field->setBackgroundRole(QPalette::Window);
    controls.push_back(field);
  }
  for (QWidget* control : controls) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, drawn.pixelColor(control->geometry().center()));
    control->setPalette(palette);
    control->setAutoFillBackground(true);
  }
}

}  // namespace

TFrm_Velmora::TFrm_Velmora(QWidget* parent)
    : QWidget(parent), form_(std::make_unique<Ui::TFrm_Velmora>()) {
  form_->setupUi(this);
  form_->txtAmount->setText(
      QString::fromUtf8(kDefaultAmount.data(), static_cast<qsizetype>(kDefaultAmount.size())));
  form_->Edt_Port->setText(QString::number(kDefaultPort));
  SetToolWindowFrame(*this);
  // Designer keeps point sizes; the window's text is 11 pixels high whatever the screen.
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(11);
  // Hinted only vertically, the text keeps its design widths: the labels fit before their
  // edits as the form lays them out, on Windows as elsewhere (full hinting widens it by a tenth).
  tahoma.setHintingPreference(QFont::PreferVerticalHinting);
  setFont(tahoma);
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label != form_->Lbl_ResponseMsg) label->adjustSize();
  }
  panel_ = std::make_unique<WidgetPanel>(*form_);
  // The controls sit where the form places them and never move: smaller than the form, the
  // window would cut them off. Larger, it only shows empty window area, as the form asks.
  setMinimumSize(size());

  // A click can also come from a screen reader or a program, with no input event to hold: the
  // hold runs it in its turn.
  connect(form_->Btn_Payment, &QPushButton::clicked, this,
          [this] { input_hold_.Run([this] { Btn_PaymentClick(); }); });
  connect(form_->Btn_Clear, &QPushButton::clicked, this,
          [this] { input_hold_.Run([this] { Btn_ClearClick(); }); });
  form_->Btn_Payment->setFocus();
}

TFrm_Velmora::~TFrm_Velmora() = default;

void TFrm_Velmora::Btn_PaymentClick() {
  // Once, before the first sale: at start-up it would slow the first window by a tenth.
  if (!backgrounds_filled_) {
    FillOwnBackgrounds(*form_->GroupBox1, *form_->Lbl_ResponseMsg);
    backgrounds_filled_ = true;
  }
  InputHold::Guard hold(input_hold_);
  TcpLineConnection connection;
  running_connection_ = &connection;
  RunSaleExchange(*panel_, connection);
  running_connection_ = nullptr;
}

void TFrm_Velmora::Btn_ClearClick() { ClearReplyFields(*panel_); }

void TFrm_Velmora::FormShow() { Btn_ClearClick(); }

void TFrm_Velmora::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (const QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  FormShow();
}

void TFrm_Velmora::closeEvent(QCloseEvent* event) {
  // Closing ends a running exchange at once; input held for after it is dropped.
  if (running_connection_) running_connection_->Abort();
  input_hold_.Discard();
  event->accept();
}

}  // namespace cardreader
