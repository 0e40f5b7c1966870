#include "process_guard.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

// Windows Error Reporting's call, as its documentation gives it: MinGW's werapi.h does not
// compile on its own. Kernel32 has it.
extern "C" HRESULT WINAPI WerSetFlags(DWORD flags);
#else
#include <sys/resource.h>

#include <csignal>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace cardreader {

namespace {

bool CoreDumpAllowed() {
  const char* allowed = std::getenv("CARDREADER_ALLOW_CORE_DUMP");
  return allowed && std::strcmp(allowed, "1") == 0;
}

}  // namespace

void KeepCoreDumpsOff() {
  if (CoreDumpAllowed()) return;
#ifdef _WIN32
  // No documented call keeps Windows Error Reporting from every dump of one process (an
  // administrator's LocalDumps still writes one); what a process can ask is that the report
  // leaves out its heap, where the card numbers are, and that no dialog offers to send it.
  constexpr DWORD kNoHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP, which MinGW does not name
  WerSetFlags(kNoHeap);
  SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
#else
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
  // Also keeps a core pipe (systemd-coredump, apport), which ignores RLIMIT_CORE, and ptrace by
  // another process of the same user from the memory.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#endif
}

#ifndef _WIN32

namespace {

// Signals whose default action is to ignore, stop or continue, which end nothing, and those
// that end the program but must not be caught: POSIX gives no call that tells a signal's
// default action, so these are the exceptions to the system's list.
bool EndsNothingOrMustNotBeCaught(int number) {
  for (const int excepted : {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG,
#ifdef SIGWINCH
                             SIGWINCH,
#endif
                             SIGKILL, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS}) {
    if (number == excepted) return true;
  }
  return false;
}

std::string NameOf(int number) {
#ifdef SIGRTMIN
  if (number >= SIGRTMIN && number <= SIGRTMAX) {
    // As `kill -l`: counted from the nearer end of the range.
    const int from_min = number - SIGRTMIN;
    const int to_max = SIGRTMAX - number;
    if (from_min == 0) return "SIGRTMIN";
    if (to_max == 0) return "SIGRTMAX";
    return from_min <= (SIGRTMAX - SIGRTMIN) / 2 ? "SIGRTMIN+" + std::to_string(from_min)
                                                 : "SIGRTMAX-" + std::to_string(to_max);
  }
#endif
  const char* abbreviation = sigabbrev_np(number);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

std::vector<EndingSignal> ListEndingSignals() {
  std::vector<EndingSignal> signals;
  for (int number = 1; number < NSIG; ++number) {
    // The C library keeps some numbers for itself (glibc's 32 and 33): not the program's.
    struct sigaction current {};
    if (EndsNothingOrMustNotBeCaught(number) || sigaction(number, nullptr, &current) != 0) {
      continue;
    }
    signals.push_back({number, NameOf(number)});
  }
  return signals;
}

}  // namespace

const std::vector<EndingSignal>& EndingSignals() {
  static const std::vector<EndingSignal> signals = ListEndingSignals();
  return signals;
}

#endif

}  // namespace cardreader
