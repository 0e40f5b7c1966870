#pragma once

// What the simulator says on its standard streams, through their guards (guarded_text.h).

#include <cstddef>
#include <string>

namespace cardreader::sim {

/// The most of its own messages the simulator holds while standard error takes nothing (a pipe
/// that its reader reads only at the end, as a CI's capture does): past it, messages are
/// counted, not held, and the count is said once there is room again.
inline constexpr std::size_t kMostMessagesHeld = 256 * 1024;

/// A message on standard error, after the program's name, in one line: its text (an argument,
/// a rule's name, a path, a part of a rules file, a finding) fit for a terminal, card numbers
/// masked as in every text shown whole. Out at once for whoever watches it live, from a writer
/// of its own: a standard error that takes nothing never holds up the caller (see
/// kMostMessagesHeld).
void Say(const std::string& text);

/// Waits until every message said so far is out (or dropped and counted), and says the next
/// ones at once, on the caller's thread: for the end of the run, whose summary must be whole.
void SayTheRestAtOnce();

/// `text` on standard output as it stands (help, version, the port it listens on), out at once;
/// false, with the system's reason said on standard error as the system's own tools say it, when
/// it cannot be written (a full device, a reader gone).
bool Print(const std::string& text);

}  // namespace cardreader::sim
