#pragma once

// What the simulator says on its standard streams, through their guards (guarded_text.h).

#include <string>

namespace cardreader::sim {

/// A message on standard error, after the program's name, in one line: its text (an argument,
/// a rule's name, a path, a part of a rules file, a finding) fit for a terminal, card numbers
/// masked as in every text shown whole. Out at once, for whoever watches it live.
void Say(const std::string& text);

/// `text` on standard output as it stands (help, version, the port it listens on), out at once;
/// false, with the system's reason said on standard error as the system's own tools say it, when
/// it cannot be written (a full device, a reader gone).
bool Print(const std::string& text);

}  // namespace cardreader::sim
