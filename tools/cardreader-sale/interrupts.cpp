#include "interrupts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>

#include <csignal>
#include <thread>
#endif

namespace cardreader::sale {

#ifdef _WIN32

namespace {

std::function<void(const std::string&)>& Saver() {
  static std::function<void(const std::string&)> save;
  return save;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const char* name = event == CTRL_C_EVENT       ? "Ctrl+C"
                     : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                     : event == CTRL_CLOSE_EVENT ? "the console's close"
                                                 : "the end of the session";
  Saver()(name);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void OnInterrupt(std::function<void(const std::string&)> save) {
  Saver() = std::move(save);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

#else

void OnInterrupt(std::function<void(const std::string&)> save) {
  // The signals are blocked on every thread and taken by one that waits for them, where
  // saving a file is safe, unlike in a signal handler.
  sigset_t caught;
  sigemptyset(&caught);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&caught, signal_number);
    }
  }
  pthread_sigmask(SIG_BLOCK, &caught, nullptr);
  std::thread([caught, save = std::move(save)] {
    int signal_number = 0;
    if (sigwait(&caught, &signal_number) != 0) return;
    save(signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
    std::signal(signal_number, SIG_DFL);
    sigset_t again;
    sigemptyset(&again);
    sigaddset(&again, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &again, nullptr);
    std::raise(signal_number);
  }).detach();
}

#endif

}  // namespace cardreader::sale
