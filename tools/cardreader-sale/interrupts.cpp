#include "interrupts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <utility>

#include "tools/process/process_guard.h"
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

void EndByBrokenPipe() {}

#else

namespace {

struct Interrupts {
  std::function<void(const std::string&)> save;
  sigset_t caught;
  std::atomic<bool> ending{false};  // the first interrupt saves and ends; the others wait
};

Interrupts& State() {
  static Interrupts state;
  return state;
}

// Ends the program by `signal_number` with its default action.
[[noreturn]] void EndByDefault(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t again;
  sigemptyset(&again);
  sigaddset(&again, signal_number);
  // A signal pending for this thread (a write's SIGPIPE) arrives as soon as it is unblocked.
  pthread_sigmask(SIG_UNBLOCK, &again, nullptr);
  std::raise(signal_number);
  for (;;) pause();  // the end is under way
}

}  // namespace

void OnInterrupt(std::function<void(const std::string&)> save) {
  // The signals are blocked on every thread and taken by one that waits for them, where
  // saving a file is safe, unlike in a signal handler.
  Interrupts& state = State();
  state.save = std::move(save);
  sigemptyset(&state.caught);
  for (const EndingSignal& ending : EndingSignals()) {
    struct sigaction current {};
    if (sigaction(ending.number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&state.caught, ending.number);
    }
  }
  pthread_sigmask(SIG_BLOCK, &state.caught, nullptr);
  std::thread([&state] {
    int signal_number = 0;
    if (sigwait(&state.caught, &signal_number) != 0 || state.ending.exchange(true)) return;
    for (const EndingSignal& ending : EndingSignals()) {
      if (ending.number != signal_number) continue;
      state.save(ending.name);
      EndByDefault(signal_number);
    }
  }).detach();
}

void EndByBrokenPipe() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  // An interrupt that came meanwhile ends the program itself.
  if (State().ending.exchange(true)) {
    for (;;) pause();
  }
  EndByDefault(SIGPIPE);
}

#endif

}  // namespace cardreader::sale
