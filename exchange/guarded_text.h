#pragma once

// The last door before bytes leave a program: every output (standard output and error, the
// journal, a recording, a window's field, a message box) writes through a guard that applies the
// card rule (card_number.h) to each line, whatever built the text: the program's own words, an
// argument, a file name, a rule's name, a library's message. What a text's builder masked or
// concealed already comes out as it was; what it forgot, comes out hidden all the same.
//
// Lines are guarded one by one, as the rule reads a text's lines (a number split over lines is
// not caught), and only runs that pass Luhn's check are hidden here: a builder that shows a long
// reference whole (a terminal's id, a reply's other fields) has its reasons, and a card number's
// digits always pass.

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace cardreader {

/// What an output carries: text for a person (card numbers masked, `*` for each hidden digit) or
/// JSON (concealed, so that the line keeps its length and stays valid JSON).
enum class TextKind { kPlain, kJson };

/// `text` fit to leave the program as `kind`: each of its lines guarded by itself.
std::string GuardedText(std::string_view text, TextKind kind);

/// One output of a program: cuts what is written into lines, guards each whole line as it comes
/// and passes it to `sink`, which does the system's write; a last line without line end waits for
/// the rest of it, and goes out as it stands on Flush or destruction. Safe to write from several
/// threads: each line goes to the sink whole.
class GuardedOutput {
 public:
  /// Writes `bytes` as they are; false (with errno as the system left it) when not all went.
  using Sink = std::function<bool(std::string_view bytes)>;

  GuardedOutput(TextKind kind, Sink sink);
  GuardedOutput(const GuardedOutput&) = delete;
  GuardedOutput& operator=(const GuardedOutput&) = delete;
  ~GuardedOutput();

  /// From now on the output carries `kind` (a program's standard output with --json).
  void SetKind(TextKind kind);
  /// Writes every line that `text` ends; false when the sink failed.
  bool Write(std::string_view text);
  /// Writes the line that waits for its end; false when the sink failed.
  bool Flush();

 private:
  std::mutex mutex_;
  TextKind kind_;
  Sink sink_;
  std::string pending_;  // the last line, not yet ended
};

/// Writes `bytes` as they are to `stream`, standard output or error; false, with errno, when
/// not all of them went.
using StreamWriter = bool (*)(std::FILE* stream, std::string_view bytes);

/// From now on the standard streams' bytes go through `writer` (a program's platform adapter,
/// which knows a console window from a pipe); until it is called, through the C library's
/// fwrite. The one place where the programs hand bytes to their standard streams.
void UseStreamWriter(StreamWriter writer);

/// The program's standard output (plain text until SetKind says otherwise) and standard error
/// (plain text), through the stream writer.
GuardedOutput& StandardOutput();
GuardedOutput& StandardError();

}  // namespace cardreader
