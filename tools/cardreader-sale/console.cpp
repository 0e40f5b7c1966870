#include "console.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "exchange/guarded_text.h"
#include "interrupts.h"
#include "tools/exit_codes.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#else
#include <unistd.h>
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
// translation on Windows, or says in the system's words why it cannot.
Expected<std::FILE*> OpenForReading(const std::string& path) {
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
  if (!file) return Unexpected{std::strerror(errno)};
  return file;
}

}  // namespace

Expected<ReadBytes> FileReader(const std::string& path) {
  const bool standard_input = path == "-";
#ifdef _WIN32
  if (standard_input) _setmode(_fileno(stdin), _O_BINARY);
#endif
  const Expected<std::FILE*> opened = standard_input ? stdin : OpenForReading(path);
  if (!opened) return Unexpected{opened.error()};
  const std::shared_ptr<std::FILE> file(*opened, [standard_input](std::FILE* f) {
    if (!standard_input) std::fclose(f);
  });
  // What has come, not a whole block: a pipe that is still open gives its bytes as they come,
  // so that an interrupt finds them read.
  return ReadBytes([file](char* buffer, std::size_t size, std::string& read_error) -> std::size_t {
    for (;;) {
#ifdef _WIN32
      const int got = _read(_fileno(file.get()), buffer,
                            static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
#else
      const ssize_t got = read(fileno(file.get()), buffer, size);
#endif
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      read_error = std::strerror(errno);
      return 0;
    }
  });
}

namespace {

std::atomic<int> g_write_error{0};  // the first failed write's errno

}  // namespace

void Write(std::FILE* stream, std::string_view text) {
  GuardedOutput& output = stream == stdout ? StandardOutput() : StandardError();
  if (output.Write(text) && std::fflush(stream) == 0) return;
  int none = 0;
  g_write_error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
}

bool OutputFailed() { return g_write_error != 0; }

int EndOutput(int status) {
  // A last line without its line end goes out now; what went another way than Write (the option
  // parser's help) fails only here.
  for (std::FILE* stream : {stdout, stderr}) {
    GuardedOutput& output = stream == stdout ? StandardOutput() : StandardError();
    int none = 0;
    if (!output.Flush() || std::fflush(stream) != 0 || std::ferror(stream)) {
      g_write_error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
    }
  }
  const int error = g_write_error;
  if (error == 0) return status;
#ifdef EPIPE
  if (error == EPIPE) EndByBrokenPipe();
#endif
  std::clearerr(stderr);
  Complain(std::string("write error: ") + std::strerror(error));
  return status == kExitUsage ? status : kExitFailed;
}

void Complain(const std::string& text) { Write(stderr, "cardreader-sale: " + text + "\n"); }

void UseUtf8Console() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace cardreader::sale
