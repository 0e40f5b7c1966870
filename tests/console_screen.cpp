// console_screen: what a console window shows, read back from its screen buffer, as a person in
// front of it reads it. A Windows program; prints the screen's lines in UTF-8, without the blanks
// that pad them.
//
//   console_screen run PROGRAM [ARGUMENTS...]
//     Runs PROGRAM in a new console window that this program shares, so that PROGRAM is not
//     alone in it, and prints the window's text once PROGRAM has ended. Exits with its status.
//   console_screen wait NAME TEXT
//     Waits up to 20 s for the console window of its own of the running program NAME
//     (cardreader-sim.exe) to show TEXT, prints the window's text, then presses a key in it. Exits
//     0 when TEXT came and the program ended after the key; 1 when it never ran, ended before TEXT
//     came, did not show it, or did not end after the key.
// Exits 64 on bad usage.
#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

namespace {

// The lines the console's screen buffer holds, blanks at their ends dropped, up to the last line
// that is not empty.
std::wstring ScreenText() {
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::wstring text;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) return text;
  std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), {0, y}, &read);
    std::wstring line = row.substr(0, read);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line + L"\n";
  }
  CloseHandle(screen);
  text.erase(text.find_last_not_of(L'\n') + 1);
  return text + L"\n";
}

void Print(HANDLE output, const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring InDoubleQuotes(const std::wstring& argument) { return L"\"" + argument + L"\""; }

int Run(const std::vector<std::wstring>& command) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  FreeConsole();
  if (!AllocConsole()) {
    Print(output, L"console_screen: no console could be made\n");
    return 1;
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE keyboard =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  std::wstring command_line;
  for (const std::wstring& argument : command) command_line += InDoubleQuotes(argument) + L" ";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = keyboard;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    Print(output, L"console_screen: cannot start " + command[0] + L"\n");
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  Print(output, ScreenText());
  return static_cast<int>(status);
}

// The running processes of the program NAME.
std::vector<DWORD> ProcessesOf(const std::wstring& name) {
  std::vector<DWORD> found;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name.c_str()) == 0) found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

// Attaches to the console of a running program NAME that has one, and returns that process, or
// nothing when none has come within 20 s. Only once a window is titled with the program's name
// (NAME without .exe), which the programs do once they have seen that their console window is
// their own: attached any earlier, this program would share that window with it.
HANDLE AttachToConsoleOf(const std::wstring& name) {
  const std::wstring title = name.substr(0, name.find_last_of(L'.'));
  for (int attempt = 0; attempt < 200; ++attempt, Sleep(100)) {
    if (!FindWindowW(nullptr, title.c_str())) continue;
    for (const DWORD id : ProcessesOf(name)) {
      const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
      if (process && AttachConsole(id)) return process;
      if (process) CloseHandle(process);
    }
  }
  return nullptr;
}

void PressKey() {
  INPUT_RECORD key[2] = {};
  for (int i = 0; i < 2; ++i) {
    key[i].EventType = KEY_EVENT;
    key[i].Event.KeyEvent.bKeyDown = i == 0;
    key[i].Event.KeyEvent.wRepeatCount = 1;
    key[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
    key[i].Event.KeyEvent.uChar.UnicodeChar = L' ';
  }
  const HANDLE keyboard =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  WriteConsoleInputW(keyboard, key, 2, &written);
  CloseHandle(keyboard);
}

int Wait(const std::wstring& name, const std::wstring& expected) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  FreeConsole();
  const HANDLE process = AttachToConsoleOf(name);
  if (!process) {
    Print(output, L"console_screen: no " + name + L" with a console window ran\n");
    return 1;
  }
  std::wstring text;
  for (int attempt = 0; attempt < 200; ++attempt) {
    text = ScreenText();
    if (text.find(expected) != std::wstring::npos) {
      PressKey();
      Print(output, text);
      if (WaitForSingleObject(process, 20000) == WAIT_OBJECT_0) return 0;
      Print(output, L"console_screen: " + name + L" did not end after the key\n");
      return 1;
    }
    if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) break;
  }
  Print(output, L"console_screen: " + name + L"'s console window did not show \"" + expected +
                    L"\" while it ran; it showed:\n" + text);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  const std::vector<std::wstring> arguments(argv + 1, argv + argc);
  if (arguments.size() >= 2 && arguments[0] == L"run") {
    return Run({arguments.begin() + 1, arguments.end()});
  }
  if (arguments.size() == 3 && arguments[0] == L"wait") return Wait(arguments[1], arguments[2]);
  Print(GetStdHandle(STD_ERROR_HANDLE),
        L"usage: console_screen run PROGRAM [ARGUMENTS...] | wait NAME TEXT\n");
  return 64;
}
