#pragma once

// The tool's one window.
//
// TFrm_Velmora shows the response panel: amount and port, the twelve reply fields and the
// status line, laid out by the Designer form frm_velmora.ui. WidgetPanel lets the exchange
// core (exchange/, results/) read and write those controls. A click on the send button runs the
// whole sale exchange on the window's thread over a TcpLineConnection; the window keeps painting
// meanwhile, and InputHold keeps every action on the controls, however it comes, until it ends.

#include <QWidget>

#include <memory>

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
  TcpLineConnection* running_connection_ = nullptr;
  bool shown_ = false;
  bool backgrounds_filled_ = false;  // the reply's controls fill their own backgrounds
};

}  // namespace cardreader
