// velmora-pos-tester-with-simulator: the window with cardreader-sim as its stand-in card-reader
// service on the window's default port, 1024, so that the first press of the send button shows
// a sale; on Windows what scripts/start.sh is on Linux, for the Start menu and the zip. Where a
// service already holds the port, the simulator says so and ends, and the window talks to that
// service. The simulator ends with the window. No console: both programs start without one.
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

// Waits until the simulator's first line says it listens, or its output ends because it could
// not listen and has ended. Either way the window may start.
void WaitForFirstLine(HANDLE simulator_output) {
  char byte = 0;
  DWORD read = 0;
  while (ReadFile(simulator_output, &byte, 1, &read, nullptr) && read == 1 && byte != '\n') {
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::wstring folder = ProgramFolder();

  // The simulator lives in a job that ends it when this program ends, however that happens.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output_read = nullptr, output_write = nullptr;
  CreatePipe(&output_read, &output_write, &inherited, 0);
  SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION simulator{};
  const bool simulator_started = Start(folder, L"cardreader-sim.exe", L"--port 1024", output_write,
                                       CREATE_NO_WINDOW | CREATE_SUSPENDED, simulator);
  CloseHandle(output_write);
  if (simulator_started) {
    AssignProcessToJobObject(job, simulator.hProcess);
    ResumeThread(simulator.hThread);
    CloseHandle(simulator.hThread);
    WaitForFirstLine(output_read);
  }
  // Nothing reads the simulator's output any more: what it writes later is dropped.
  CloseHandle(output_read);

  PROCESS_INFORMATION window{};
  DWORD window_status = 1;
  if (Start(folder, L"velmora-pos-tester.exe", L"", nullptr, 0, window)) {
    CloseHandle(window.hThread);
    WaitForSingleObject(window.hProcess, INFINITE);
    GetExitCodeProcess(window.hProcess, &window_status);
    CloseHandle(window.hProcess);
  }
  if (simulator_started) {
    TerminateProcess(simulator.hProcess, 0);
    WaitForSingleObject(simulator.hProcess, INFINITE);
    CloseHandle(simulator.hProcess);
  }
  CloseHandle(job);
  return static_cast<int>(window_status);
}
