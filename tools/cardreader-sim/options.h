#pragma once

// The simulator's command line, read and checked: a configuration that a run can start from,
// or the usage error (exit 64) in the words the program says it.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange/expected.h"
#include "rules.h"
#include "sim_service.h"

namespace cardreader::sim {

struct Configuration {
  /// --help or --version: the text to print, and nothing else to do.
  std::optional<std::string> print;
  quint16 port = 0;
  std::uint64_t requests = 0;  // 0: as many as come
  /// What answers when no rule does: the command line's outcome or recording.
  Answer command_line;
  bool command_line_given = false;  // --outcome, --delay or --replay
  std::optional<QString> rules_path;
  /// The rules that answer, or none with --forward.
  std::optional<RuleBook> rules;
  std::optional<Forwarding> forwarding;
  std::optional<QString> journal_path;
  /// What the simulator reads (--replay, --rules and its recordings): the journal may name none.
  std::vector<QString> inputs;
  /// What answers, in the words of the line "answering ...".
  std::string answering;
};

/// A usage error as the program says it: the message with its pointer to --help.
Unexpected UsageError(const std::string& text);

/// The options in `arguments` (the program's name first), with the files they name read.
Expected<Configuration> ReadOptions(const QStringList& arguments);

/// Whether two paths name one file (through links too); false when either does not exist.
bool SameFile(const QString& a, const QString& b);

}  // namespace cardreader::sim
