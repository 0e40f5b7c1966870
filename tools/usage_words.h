#pragma once

// How the command-line programs refuse bad usage that their option parsers find, in the same
// words whichever parser found it: after the program's name, before "; see --help", exit 64.

#include <string>
#include <string_view>

#include "exchange/quoting.h"

namespace cardreader {

/// An option the program does not have, as typed (up to any "=").
inline std::string UnknownOption(std::string_view option) {
  return "unknown option " + QuotedInput(option.substr(0, option.find('=')));
}

/// An option given last, or before another option, without the value it takes.
inline std::string MissingValue(std::string_view option) {
  return std::string(option) + " needs a value";
}

/// An argument that is no option and no option's value.
inline std::string UnexpectedArgument(std::string_view argument) {
  return "unexpected argument " + QuotedInput(argument);
}

/// An option that takes one value, given more than once.
inline std::string GivenTwice(std::string_view option) {
  return std::string(option) + " is given more than once";
}

/// Windows' way of asking a program for its help, which every program here takes as --help.
inline constexpr std::string_view kWindowsHelp = "/?";

}  // namespace cardreader
