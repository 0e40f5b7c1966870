// velmora-pos-tester-with-simulator: the window with cardreader-sim as its stand-in card-reader
// service on the window's default port, 1024, so that the first press of the send button shows
// a sale; on Windows what scripts/start.sh is on Linux, for the Start menu and the zip. Where a
// service already holds the port, the simulator says so and ends, and the window talks to that
// service. The simulator ends with the window. No console: both programs start without one.
// Started again while it runs, the second one's window uses the first one's simulator, and
// starts a simulator of its own when the first one ends, so that its window keeps a service.
#include <windows.h>

#include <string>

namespace {

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
         path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Says why a program could not start, in a message box: there is no console to say it on.
void ShowStartFailure(const std::wstring& program) {
  wchar_t* reason = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&reason), 0, nullptr);
  const std::wstring text = L"Could not start " + program + L": " + (reason ? reason : L"");
  LocalFree(reason);
  MessageBoxW(nullptr, text.c_str(), L"Velmora POS tester", MB_OK | MB_ICONERROR);
}

// Starts PROGRAM from this program's folder, with its standard output and error on OUTPUT when
// that is given.
bool Start(const std::wstring& folder, const std::wstring& program, const std::wstring& arguments,
           HANDLE output, DWORD flags, PROCESS_INFORMATION& process) {
  std::wstring command_line = L"\"" + folder + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  if (CreateProcessW((folder + program).c_str(), command_line.data(), nullptr, nullptr,
                     output != nullptr, flags, nullptr, folder.c_str(), &startup, &process)) {
    return true;
  }
  ShowStartFailure(program);
  return false;
}

// The simulator's first line: that it listens, or why it could not (after which it ends).
std::string FirstLine(HANDLE simulator_output) {
  std::string line;
  char byte = 0;
  DWORD read = 0;
  while (ReadFile(simulator_output, &byte, 1, &read, nullptr) && read == 1 && byte != '\n') {
    line += byte;
  }
  return line;
}

// Starts the simulator on port 1024, in JOB, and waits for its first line, so that the window's
// first press finds it listening. True when it listens.
bool StartSimulator(const std::wstring& folder, HANDLE job, PROCESS_INFORMATION& simulator) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output_read = nullptr, output_write = nullptr;
  CreatePipe(&output_read, &output_write, &inherited, 0);
  SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
  const bool started = Start(folder, L"cardreader-sim.exe", L"--port 1024", output_write,
                             CREATE_NO_WINDOW | CREATE_SUSPENDED, simulator);
  CloseHandle(output_write);
  bool listening = false;
  if (started) {
    AssignProcessToJobObject(job, simulator.hProcess);
    ResumeThread(simulator.hThread);
    CloseHandle(simulator.hThread);
    listening = FirstLine(output_read).starts_with("listening on ");
  }
  // Nothing reads the simulator's output any more: what it writes later is dropped.
  CloseHandle(output_read);
  return listening;
}

void EndSimulator(PROCESS_INFORMATION& simulator) {
  if (!simulator.hProcess) return;
  TerminateProcess(simulator.hProcess, 0);
  WaitForSingleObject(simulator.hProcess, INFINITE);
  CloseHandle(simulator.hProcess);
  simulator.hProcess = nullptr;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::wstring folder = ProgramFolder();

  // The simulator lives in a job that ends it when this program ends, however that happens.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // Of the programs like this one that run, the one that holds this mutex runs the simulator; it
  // ends its simulator before it lets go, and the next one in line takes over.
  HANDLE simulator_turn = CreateMutexW(nullptr, FALSE, L"Local\\velmora-pos-tester-simulator");
  auto took_turn = [](DWORD wait_result, DWORD first) {
    return wait_result == WAIT_OBJECT_0 + first || wait_result == WAIT_ABANDONED_0 + first;
  };
  bool has_turn = took_turn(WaitForSingleObject(simulator_turn, 0), 0);
  PROCESS_INFORMATION simulator{};
  if (has_turn) StartSimulator(folder, job, simulator);

  PROCESS_INFORMATION window{};
  DWORD window_status = 1;
  if (Start(folder, L"velmora-pos-tester.exe", L"", nullptr, 0, window)) {
    CloseHandle(window.hThread);
    if (!has_turn) {
      const HANDLE window_or_turn[] = {window.hProcess, simulator_turn};
      has_turn = took_turn(WaitForMultipleObjects(2, window_or_turn, FALSE, INFINITE), 1);
      // The port may be a moment late to come free, when the other program was ended from
      // outside and its job ends its simulator.
      for (int attempt = 0; has_turn && attempt < 10; ++attempt) {
        if (StartSimulator(folder, job, simulator)) break;
        EndSimulator(simulator);
        if (WaitForSingleObject(window.hProcess, 200) == WAIT_OBJECT_0) break;
      }
    }
    WaitForSingleObject(window.hProcess, INFINITE);
    GetExitCodeProcess(window.hProcess, &window_status);
    CloseHandle(window.hProcess);
  }
  EndSimulator(simulator);
  if (has_turn) ReleaseMutex(simulator_turn);
  CloseHandle(simulator_turn);
  CloseHandle(job);
  return static_cast<int>(window_status);
}
