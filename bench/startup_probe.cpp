// One start-up, measured from outside: `startup-probe tool [exchanges...]` starts as the tool
// does, `startup-probe minimal` shows an empty window of the same size. Each prints
// "rss <KiB>" once the window is exposed; the tool then runs the given numbers of exchanges
// through its window against the simulator and prints "rss-after <n> <KiB>" at each.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <memory>

#include "app/startup.h"
#include "resident_memory.h"
#include "tools/cardreader-sim/sim_service.h"

using namespace cardreader;

namespace {

// The simulator runs on this thread's event loop, which the exchange keeps turning while it
// waits; it keeps nothing per connection, so the figures are the tool's own.
void RunExchanges(TFrm_Velmora& window, const QStringList& checkpoints) {
  sim::SimulatedService service(sim::Outcome{});
  if (!service.Listen(0).has_value()) return;
  window.findChild<QLineEdit*>("Edt_Port")->setText(QString::number(service.Port()));
  auto* send = window.findChild<QPushButton*>("Btn_Payment");
  int done = 0;
  for (const QString& checkpoint : checkpoints) {
    for (const int target = checkpoint.toInt(); done < target; ++done) {
      QTest::mouseClick(send, Qt::LeftButton);
      QCoreApplication::processEvents();  // lets the simulator drop the closed connection
    }
    std::printf("rss-after %d %ld\n", done, bench::ResidentKib());
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  cardreader::ChooseEventDispatcher();
  QApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  if (arguments.value(0) == "minimal") {
    QWidget window;
    window.resize(446, 296);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    std::printf("rss %ld\n", bench::ResidentKib());
    return 0;
  }
  const std::unique_ptr<TFrm_Velmora> window = ShowMainWindow();
  if (!QTest::qWaitForWindowExposed(window.get())) return 1;
  std::printf("rss %ld\n", bench::ResidentKib());
  std::fflush(stdout);
  RunExchanges(*window, arguments.mid(1));
  return 0;
}
