#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "interrupts.h"
#include "tools/standard_stream.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

namespace cardreader::sale {

std::vector<std::string> Utf8Arguments(int argc, char* argv[]) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    if (bytes > 1) {
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), bytes, nullptr, nullptr);
    }
    arguments.push_back(std::move(argument));
  }
  LocalFree(wide);
  return arguments;
#else
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

namespace {

// Opens the file at `path` (UTF-8) for reading its bytes as they are, with no line-end
// translation on Windows; nothing, with the system's reason in `error`, when it cannot.
std::FILE* OpenForReading(const std::string& path, std::string& error) {
#ifdef _WIN32
  // The path is UTF-8, as every argument is here; Windows opens it by its wide name.
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  std::FILE* file = _wfopen(wide.c_str(), L"rb");
#else
  std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
  if (!file) error = std::strerror(errno);
  return file;
}

}  // namespace

ReadBytes FileReader(const std::string& path, std::string& error) {
  const bool standard_input = path == "-";
#ifdef _WIN32
  if (standard_input) _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::FILE* opened = standard_input ? stdin : OpenForReading(path, error);
  if (!opened) return {};
  const std::shared_ptr<std::FILE> file(opened, [standard_input](std::FILE* f) {
    if (!standard_input) std::fclose(f);
  });
  return [file](char* buffer, std::size_t size, std::string& read_error) {
    const std::size_t got = std::fread(buffer, 1, size, file.get());
    if (got == 0 && std::ferror(file.get())) read_error = std::strerror(errno);
    return got;
  };
}

void Write(std::FILE* stream, std::string_view text) {
  if (WriteToStandardStream(stream, text)) return;
  if (errno == EPIPE) OnOutputBroken();
}

void Complain(const std::string& text) { Write(stderr, "cardreader-sale: " + text + "\n"); }

void UseUtf8Console() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace cardreader::sale
