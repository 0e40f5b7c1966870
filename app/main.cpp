// Start-up: the application and its one window; the loop runs until the window closes.
#include <QApplication>

#include "app/startup.h"
#include "tools/process/process_guard.h"

int main(int argc, char* argv[]) {
  cardreader::KeepCoreDumpsOff();
  cardreader::ChooseEventDispatcher();
  const std::unique_ptr<QApplication> application = cardreader::StartApplication(argc, argv);
  const std::unique_ptr<cardreader::TFrm_Velmora> Frm_Velmora = cardreader::ShowMainWindow();
  return QApplication::exec();
}
