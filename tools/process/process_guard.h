#pragma once

// What every program of the tool asks of the system about its own end: no core dump of a
// memory that holds card numbers, and the one list of the signals that would end it.

#include <string>
#include <vector>

namespace cardreader {

/// Keeps the system from writing the program's memory to a file when it crashes, as agents that
/// hold keys do: on Linux no core file and no attaching debugger (RLIMIT_CORE 0,
/// PR_SET_DUMPABLE 0); on Windows no crash dialog and no heap in an error report. Nothing when
/// the environment variable CARDREADER_ALLOW_CORE_DUMP is 1, for debugging.
void KeepCoreDumpsOff();

#ifndef _WIN32
/// A signal that ends a program by default.
struct EndingSignal {
  int number;
  std::string name;  // the C library's (SIGTERM, SIGPOLL), or as `kill -l`: SIGRTMIN+3
};

/// Every signal of this system whose default action ends the program, real-time signals
/// included, except SIGKILL and SIGSTOP, which no program can catch, and the faults that a
/// program raises itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS), which must end it at once:
/// after one, its memory cannot be trusted to write a file.
const std::vector<EndingSignal>& EndingSignals();
#endif

}  // namespace cardreader
