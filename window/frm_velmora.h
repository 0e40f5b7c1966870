#pragma once

// The tool's one window.
//
// TFrm_Velmora shows the response panel: amount and port, the twelve reply fields and the
// status line, laid out by the Designer form frm_velmora.ui. WidgetPanel lets the exchange
// core (exchange/, results/) read and write those controls by name. A click on the send button
// runs the whole sale exchange on the window's thread over a TcpLineConnection; the window
// keeps painting meanwhile and InputHold keeps the operator's clicks and keys until it ends.

#include <QWidget>

#include <memory>

#include "exchange/sale_exchange.h"
#include "input_hold.h"
#include "widget_panel.h"

namespace Ui {
class TFrm_Velmora;
}

namespace cardreader {

class TcpLineConnection;

class TFrm_Velmora final : public QWidget {
 public:
  explicit TFrm_Velmora(QWidget* parent = nullptr);
  ~TFrm_Velmora() override;

  /// Bounds of the exchanges this window runs; the defaults are the tool's.
  void SetExchangeLimits(const ExchangeLimits& limits) { limits_ = limits; }

  void Btn_PaymentClick();
  void Btn_ClearClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();

  std::unique_ptr<Ui::TFrm_Velmora> form_;
  std::unique_ptr<WidgetPanel> panel_;
  InputHold input_hold_;
  ExchangeLimits limits_;
  TcpLineConnection* running_connection_ = nullptr;
  bool shown_ = false;
};

}  // namespace cardreader
