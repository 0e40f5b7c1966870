#pragma once

// What the simulator says on its standard streams, through their guards (guarded_text.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cardreader::sim {

/// The most of its own messages the simulator holds while standard error takes nothing (a pipe
/// that its reader reads only at the end, as a CI's capture does): past it, messages are
/// counted, not held, and the count is said once there is room again.
inline constexpr std::size_t kMostMessagesHeld = 256 * 1024;

/// The most of a message's text that standard error quotes: a finding may quote a request or a
/// reply line of 16 KiB, which the journal keeps whole and a terminal or a CI's log need not.
inline constexpr std::size_t kMostSaid = 512;

/// The line Say writes for `text`: after the program's name, card numbers masked as in every
/// text shown whole, cut after kMostSaid bytes (between characters, with how many more there
/// were), escaped for a terminal, ended by LF.
std::string MessageLine(std::string_view text);

/// A message on standard error (MessageLine): its text an argument, a rule's name, a path, a
/// part of a rules file, a finding. Out at once for whoever watches it live, from a writer of
/// its own: a standard error that takes nothing never holds up the caller (see
/// kMostMessagesHeld).
void Say(const std::string& text);

/// How long the end of the run waits for a standard error that takes nothing more.
inline constexpr std::chrono::milliseconds kMostDrainStall{1000};

/// Waits until every message said so far is out (or dropped and counted), and says the next
/// ones at once, on the caller's thread: for the end of the run, whose summary must be whole.
/// When standard error takes nothing for kMostDrainStall, what is held and every later message
/// is lost (MessagesLost), so that the run still ends.
void SayTheRestAtOnce();

/// The messages that never reached standard error since it stalled at the end of the run.
std::uint64_t MessagesLost();

/// Whether standard error stalled at the end of the run: its writer is still blocked in the
/// system, and the process must end without waiting for it.
bool StandardErrorStalled();

/// `text` on standard output as it stands (help, version, the port it listens on), out at once;
/// false, with the system's reason said on standard error as the system's own tools say it, when
/// it cannot be written (a full device, a reader gone).
bool Print(const std::string& text);

}  // namespace cardreader::sim
