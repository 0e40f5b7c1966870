#include "console_window.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <string>

#include "exchange/guarded_text.h"
#endif

namespace cardreader {

#ifdef _WIN32
namespace {

// Whether the console window is this program's own: one Explorer or a shortcut opened for it,
// which closes as it ends. Decided as the program starts, before anything else can attach to
// that console (a program that reads its screen does). A console without a window (a starter's
// CREATE_NO_WINDOW) has nobody to press a key; one that lists another process belongs to the
// Command Prompt the program was started from; and where standard error is not the console,
// something else reads the message.
bool StartedInOwnConsoleWindow() {
  DWORD processes[2] = {};
  DWORD mode = 0;
  const HWND window = GetConsoleWindow();
  return window && IsWindowVisible(window) && GetConsoleProcessList(processes, 2) == 1 &&
         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
}

// Windows titles such a window with the program's path; it is the program's window, so it takes
// the program's name (which also tells, from outside, that the program has made this choice).
bool TitledIfOwn(bool own) {
  if (!own) return false;
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  name = name.substr(0, name.find_last_of(L'.'));
  SetConsoleTitleW(name.c_str());
  return true;
}

const bool g_own_console_window = TitledIfOwn(StartedInOwnConsoleWindow());

}  // namespace
#endif

void KeepOwnConsoleWindowUntilKey() {
#ifdef _WIN32
  if (!g_own_console_window) return;
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  StandardError().Write("Press any key to close this window.\n");
  // Keys pressed before the message was there were not meant for it.
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record{};
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  CloseHandle(input);
#endif
}

}  // namespace cardreader
