/*
 * Rewrites the arguments back to front, in the form the parser takes.
 */
#include "options.h"

#include "tools/usage_words.h"

namespace cardreader::sale {

std::vector<std::string> ArgumentsForParsing(std::vector<std::string> arguments) {
  std::vector<std::string> reversed;
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
    if (*it == kWindowsHelp) {
      reversed.emplace_back("--help");
    } else if (it->size() > 3 && it->starts_with("--") && it->ends_with('=') &&
               it->find('=') == it->size() - 1) {
      // The value goes in ahead of its name, as the list is reversed: "--amount=" gives "", then
      // "--amount".
      reversed.emplace_back();
      reversed.push_back(it->substr(0, it->size() - 1));
    } else {
      reversed.push_back(std::move(*it));
    }
  }
  return reversed;
}

}  // namespace cardreader::sale
