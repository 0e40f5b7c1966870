// answer_message_box TITLE yes|no: waits up to 20 s for a message box titled TITLE to come up,
// prints its text in UTF-8, and answers it with the button, as the user reading it would. A
// Windows program. Exits 0 when it answered, 1 when no such message box came up, 64 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Search {
  std::wstring title;
  HWND found = nullptr;
};

// A dialog box's window class, which message boxes have.
constexpr wchar_t kDialogClass[] = L"#32770";

BOOL CALLBACK MatchBox(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  wchar_t text[512] = {};
  wchar_t window_class[64] = {};
  GetWindowTextW(window, text, 512);
  GetClassNameW(window, window_class, 64);
  if (IsWindowVisible(window) && search.title == text &&
      std::wcscmp(window_class, kDialogClass) == 0) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

// Prints the text of every static control of the box: its message (the icon's has none).
BOOL CALLBACK PrintText(HWND control, LPARAM) {
  wchar_t control_class[64] = {};
  GetClassNameW(control, control_class, 64);
  const int length = GetWindowTextLengthW(control);
  if (_wcsicmp(control_class, L"Static") != 0 || length == 0) return TRUE;
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, utf8.data(), bytes, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
  return TRUE;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 || (std::strcmp(argv[2], "yes") != 0 && std::strcmp(argv[2], "no") != 0)) {
    std::fputs("usage: answer_message_box TITLE yes|no\n", stderr);
    return 64;
  }
  Search search;
  const int length = MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
  search.title.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, search.title.data(), length);
  search.title.resize(static_cast<std::size_t>(length - 1));
  for (int attempt = 0; attempt < 200 && !search.found; ++attempt) {
    EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  if (!search.found) {
    std::fputs("answer_message_box: no such message box came up\n", stderr);
    return 1;
  }
  EnumChildWindows(search.found, PrintText, 0);
  std::fflush(stdout);
  // What a press of the button sends the box.
  const int button = std::strcmp(argv[2], "yes") == 0 ? IDYES : IDNO;
  PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(search.found, button)));
  return 0;
}
