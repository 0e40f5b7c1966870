// velmora-pos-tester-with-simulator: the window with cardreader-sim as its stand-in card-reader
// service on the window's default port, 1024, so that the first press of the send button shows
// a sale; on Windows what scripts/start.sh is on Linux, for the Start menu and the zip. Where
// another program already holds the port, it says so before the window opens, naming that
// program from the system's tables of TCP listeners, and lets the user open the window against it
// or stop: it never sends a sale to find out what the program is, since a card reader would run
// it. A simulator that does not start for another reason is asked about the same way, with what
// it said. The simulator and the window live in a job that ends them both when this program ends,
// however it ends. No console: both programs start without one. Started again while it runs, the
// second one's window uses the first one's simulator, and starts a simulator of its own when the
// first one ends, so that its window keeps a service.
// Winsock 2 first: windows.h would bring in the older winsock.h, which clashes with it.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/guarded_text.h"

namespace {

constexpr USHORT kPort = 1024;
constexpr wchar_t kSimulator[] = L"cardreader-sim.exe";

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

// Why the last system call failed, in the system's words.
std::wstring SystemReason() {
  wchar_t* reason = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&reason), 0, nullptr);
  std::wstring text = reason ? reason : L"";
  LocalFree(reason);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                      static_cast<int>(utf8.size()), wide.data(),
                                                      static_cast<int>(wide.size()))));
  return wide;
}

// A message box with `text`, as every text that leaves a program goes: through the guard.
int Ask(const std::wstring& text, UINT buttons) {
  std::string utf8(
      static_cast<std::size_t>(WideCharToMultiByte(
          CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                      static_cast<int>(utf8.size()), nullptr, nullptr);
  const std::wstring shown = Wide(cardreader::GuardedText(utf8, cardreader::TextKind::kPlain));
  return MessageBoxW(nullptr, shown.c_str(), L"Velmora POS tester", buttons);
}

// Starts PROGRAM from this program's folder in JOB, with its standard output and error on OUTPUT
// when that is given. It joins the job before it runs, so that no moment is left in which this
// program could end without taking it along. False, with the system's reason in WHY, when it
// cannot start.
bool Start(const std::wstring& folder, const std::wstring& program, const std::wstring& arguments,
           HANDLE output, DWORD flags, HANDLE job, PROCESS_INFORMATION& process,
           std::wstring& why) {
  std::wstring command_line = L"\"" + folder + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  if (!CreateProcessW((folder + program).c_str(), command_line.data(), nullptr, nullptr,
                      output != nullptr, flags | CREATE_SUSPENDED, nullptr, folder.c_str(),
                      &startup, &process)) {
    why = L"Could not start " + program + L": " + SystemReason();
    return false;
  }
  AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  return true;
}

// The simulator's first line: that it listens, or why it could not (after which it ends).
std::string FirstLine(HANDLE simulator_output) {
  std::string line;
  char byte = 0;
  DWORD read = 0;
  while (ReadFile(simulator_output, &byte, 1, &read, nullptr) && read == 1 && byte != '\n') {
    line += byte;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// What the simulator writes after its first line, read on as it comes so that it never blocks on
// a full pipe; its last lines are kept, to say why it ended. Complete once the simulator has
// ended and Finish has returned.
class SimulatorOutput {
 public:
  void ReadOn(HANDLE pipe) {
    Finish();
    last_lines_.clear();
    reader_ = std::thread([this, pipe] {
      char buffer[512];
      DWORD read = 0;
      while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        last_lines_.append(buffer, read);
        // The last few lines are enough to say why it ended.
        if (last_lines_.size() > kKept) last_lines_.erase(0, last_lines_.size() - kKept);
      }
      CloseHandle(pipe);
    });
  }
  void Finish() {
    if (reader_.joinable()) reader_.join();
  }
  // Its last lines, once Finish has returned.
  std::string LastLines() const {
    std::string text = last_lines_;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

 private:
  static constexpr size_t kKept = 800;
  std::thread reader_;
  std::string last_lines_;
};

// Starts the simulator on port 1024, in JOB, and waits for its first line, so that the window's
// first press finds it listening. True when it listens, which LISTENING then tells the other
// programs like this one, and OUTPUT reads on; otherwise SAID holds why not, as the simulator
// said it, or as the system did when it could not start.
bool StartSimulator(const std::wstring& folder, HANDLE job, HANDLE listening,
                    PROCESS_INFORMATION& simulator, SimulatorOutput& output, std::wstring& said) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output_read = nullptr, output_write = nullptr;
  CreatePipe(&output_read, &output_write, &inherited, 0);
  SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
  const bool started = Start(folder, kSimulator, L"--port " + std::to_wstring(kPort), output_write,
                             CREATE_NO_WINDOW, job, simulator, said);
  CloseHandle(output_write);
  if (!started) {
    CloseHandle(output_read);
    return false;
  }
  const std::string first = FirstLine(output_read);
  const bool listens = first.starts_with("listening on ");
  if (!listens) said = Wide(first);
  output.ReadOn(output_read);
  if (listens) SetEvent(listening);
  return listens;
}

void EndSimulator(HANDLE listening, PROCESS_INFORMATION& simulator, SimulatorOutput& output) {
  if (!simulator.hProcess) return;
  ResetEvent(listening);
  TerminateProcess(simulator.hProcess, 0);
  WaitForSingleObject(simulator.hProcess, INFINITE);
  CloseHandle(simulator.hProcess);
  simulator.hProcess = nullptr;
  output.Finish();
}

// The process that listens on PORT where the window connects, from the system's tables of TCP
// listeners: on 127.0.0.1 or every IPv4 address, or on every IPv6 address, which a dual-stack
// listener (as most web servers are) holds IPv4's port by. None when no table lists such a
// listener.
std::optional<DWORD> ListenerProcess(USHORT port) {
  // Reads the table of FAMILY, a MIB_TCP(6)TABLE_OWNER_PID, into DWORDs for its alignment.
  const auto find = [port]<typename Table>(ULONG family,
                                           auto reaches_window) -> std::optional<DWORD> {
    std::vector<DWORD> table;
    DWORD bytes = 0, result = 0;
    while ((result = GetExtendedTcpTable(table.data(), &bytes, FALSE, family,
                                         TCP_TABLE_OWNER_PID_LISTENER, 0)) ==
           ERROR_INSUFFICIENT_BUFFER) {
      table.resize(bytes / sizeof(DWORD) + 1);
      bytes = static_cast<DWORD>(table.size() * sizeof(DWORD));
    }
    if (result != NO_ERROR) return std::nullopt;
    const auto* listeners = reinterpret_cast<const Table*>(table.data());
    for (DWORD i = 0; i < listeners->dwNumEntries; ++i) {
      const auto& row = listeners->table[i];
      if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port && reaches_window(row)) {
        return row.dwOwningPid;
      }
    }
    return std::nullopt;
  };
  const std::optional<DWORD> ipv4 = find.template operator()<MIB_TCPTABLE_OWNER_PID>(
      AF_INET, [](const MIB_TCPROW_OWNER_PID& row) {
        return row.dwLocalAddr == htonl(INADDR_LOOPBACK) || row.dwLocalAddr == htonl(INADDR_ANY);
      });
  if (ipv4) return ipv4;
  return find.template operator()<MIB_TCP6TABLE_OWNER_PID>(
      AF_INET6, [](const MIB_TCP6ROW_OWNER_PID& row) {
        return std::all_of(std::begin(row.ucLocalAddr), std::end(row.ucLocalAddr),
                           [](UCHAR byte) { return byte == 0; });
      });
}

// The file name of the process's program, as Task Manager lists it: it needs no access to the
// process, which a service of another user or the system does not grant. Empty when not found.
std::wstring ProcessName(DWORD process_id) {
  std::wstring name;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return name;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == process_id) {
      name = entry.szExeFile;
      break;
    }
  }
  CloseHandle(snapshot);
  return name;
}

// Asks whether to open the window although this program's simulator does not listen: against
// HOLDER, the program that the table lists on port 1024 (0: the table knows no owner, as under
// Wine), or, where the table lists none, without a service, for the reason SAID. True when the
// user chooses to.
bool OpenWithoutSimulator(std::optional<DWORD> holder, const std::wstring& said) {
  const std::wstring port = std::to_wstring(kPort);
  std::wstring text;
  if (holder) {
    const std::wstring name = *holder ? ProcessName(*holder) : std::wstring();
    text = L"Port " + port + L" is already held by " +
           (name.empty() ? L"a program that Windows does not name"
                         : name + L" (process " + std::to_wstring(*holder) + L")") +
           L", so the simulator cannot start.\n\n"
           L"If it is your card-reader service, the window can use it: a sale sent from the "
           L"window then runs on the card reader. If it is another program, the window's sales "
           L"reach no card-reader service.\n\n"
           L"Open the window against it? Yes opens the window; No stops.";
  } else {
    text = L"The simulator did not start on port " + port + L": " +
           (said.empty() ? L"it ended without saying why" : said) +
           L"\n\nWithout it, the window's sales reach only a service that listens on the port "
           L"typed in it.\n\n"
           L"Open the window without the simulator? Yes opens the window; No stops.";
  }
  return Ask(text, MB_YESNO | MB_ICONWARNING) == IDYES;
}

// Asks, when the simulator ended while the window was open (ended from Task Manager, or failed),
// whether to start it again, with its exit status and its last words. True when the user
// chooses to; otherwise the window is to close, as its sales would reach no service.
bool StartAgainAfterEnd(DWORD status, const std::string& last_words) {
  const std::wstring words = Wide(last_words);
  return Ask(L"The simulator on port " + std::to_wstring(kPort) +
                 L" ended while the window was open (exit status " + std::to_wstring(status) +
                 L"). " +
                 (words.empty() ? L"It said nothing before it ended."
                                : L"Its last words:\n\n" + words) +
                 L"\n\nWithout it, the window's sales reach no service.\n\n"
                 L"Start the simulator again? Yes starts it; No closes the window.",
             MB_YESNO | MB_ICONWARNING) == IDYES;
}

// Closes the windows of PROCESS as their close boxes do, and waits for it to end.
void CloseWindowsOf(HANDLE process) {
  const DWORD id = GetProcessId(process);
  EnumWindows(
      [](HWND window, LPARAM process_id) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == static_cast<DWORD>(process_id) && IsWindowVisible(window)) {
          PostMessageW(window, WM_CLOSE, 0, 0);
        }
        return TRUE;
      },
      static_cast<LPARAM>(id));
  WaitForSingleObject(process, INFINITE);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::wstring folder = ProgramFolder();

  // The simulator and the window live in a job that ends them when this program ends, however
  // that happens: closing its last handle, which the system does for a program ended from Task
  // Manager, ends every process in it.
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
  // Set while the simulator of the one that holds the turn listens; reset by whoever takes the
  // turn, as one ended from outside leaves it set.
  HANDLE simulator_listening =
      CreateEventW(nullptr, TRUE, FALSE, L"Local\\velmora-pos-tester-simulator-listening");
  bool has_turn = took_turn(WaitForSingleObject(simulator_turn, 0), 0);
  if (has_turn) ResetEvent(simulator_listening);
  PROCESS_INFORMATION simulator{};
  SimulatorOutput simulator_output;
  // Why the simulator does not listen: in its words or the system's; without the turn, why there
  // is none of this program's own.
  std::wstring said =
      L"the one that another velmora-pos-tester-with-simulator.exe runs does not listen";
  bool open_window = true;
  if (!has_turn ||
      !StartSimulator(folder, job, simulator_listening, simulator, simulator_output, said)) {
    EndSimulator(simulator_listening, simulator, simulator_output);
    // A window whose simulator does not listen opens without a question only beside the
    // simulator of another program like this one, once that listens (it may be a moment from
    // it); otherwise the user is asked before the window opens, and whoever holds the port is
    // named.
    const bool theirs =
        !has_turn && WaitForSingleObject(simulator_listening, 5000) == WAIT_OBJECT_0;
    open_window = theirs || OpenWithoutSimulator(ListenerProcess(kPort), said);
  }

  PROCESS_INFORMATION window{};
  DWORD window_status = 1;
  std::wstring why;
  if (open_window && !Start(folder, L"velmora-pos-tester.exe", L"", nullptr, 0, job, window, why)) {
    Ask(why, MB_OK | MB_ICONERROR);
  } else if (open_window) {
    if (!has_turn) {
      const HANDLE window_or_turn[] = {window.hProcess, simulator_turn};
      has_turn = took_turn(WaitForMultipleObjects(2, window_or_turn, FALSE, INFINITE), 1);
      if (has_turn) ResetEvent(simulator_listening);
      // The port may be a moment late to come free, when the other program was ended from
      // outside and its job ends its simulator.
      for (int attempt = 0; has_turn && attempt < 10; ++attempt) {
        if (StartSimulator(folder, job, simulator_listening, simulator, simulator_output, said)) {
          break;
        }
        EndSimulator(simulator_listening, simulator, simulator_output);
        if (WaitForSingleObject(window.hProcess, 200) == WAIT_OBJECT_0) break;
      }
    }
    // While the window is open, its simulator is watched: one that ends (from Task Manager, or
    // failing) is said at once, with its last words, rather than found out by sales that reach
    // nothing; it is started again, or the window closes.
    for (;;) {
      const HANDLE window_or_simulator[] = {window.hProcess, simulator.hProcess};
      if (WaitForMultipleObjects(simulator.hProcess ? 2 : 1, window_or_simulator, FALSE,
                                 INFINITE) == WAIT_OBJECT_0) {
        break;
      }
      DWORD simulator_status = 0;
      GetExitCodeProcess(simulator.hProcess, &simulator_status);
      EndSimulator(simulator_listening, simulator, simulator_output);
      if (!StartAgainAfterEnd(simulator_status, simulator_output.LastLines())) {
        CloseWindowsOf(window.hProcess);
        break;
      }
      if (!StartSimulator(folder, job, simulator_listening, simulator, simulator_output, said)) {
        EndSimulator(simulator_listening, simulator, simulator_output);
        if (!OpenWithoutSimulator(ListenerProcess(kPort), said)) {
          CloseWindowsOf(window.hProcess);
          break;
        }
      }
    }
    GetExitCodeProcess(window.hProcess, &window_status);
    CloseHandle(window.hProcess);
  }
  EndSimulator(simulator_listening, simulator, simulator_output);
  if (has_turn) ReleaseMutex(simulator_turn);
  CloseHandle(simulator_turn);
  CloseHandle(simulator_listening);
  CloseHandle(job);
  return static_cast<int>(window_status);
}
