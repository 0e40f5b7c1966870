#include "console_window.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "standard_stream.h"
#endif

namespace cardreader {

void KeepOwnConsoleWindowUntilKey() {
#ifdef _WIN32
  // A console without a window (a starter's CREATE_NO_WINDOW) has nobody to press a key; one
  // that lists another process belongs to the Command Prompt it was started from.
  DWORD processes[2] = {};
  const HWND window = GetConsoleWindow();
  if (!window || !IsWindowVisible(window) || GetConsoleProcessList(processes, 2) != 1) return;
  DWORD mode = 0;
  if (!GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))), &mode)) return;
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  WriteToStandardStream(stderr, "Press any key to close this window.\n");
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
