#pragma once

// Counts in the programs' English: "1 finding", "2 findings", "0 requests".

#include <concepts>
#include <string>
#include <string_view>

namespace cardreader {

/// `noun` as it stands for a count of one, with an "s" for any other count.
template <std::integral Count>
std::string NounFor(Count count, std::string_view noun) {
  return std::string(noun) + (count == 1 ? "" : "s");
}

/// The count and its noun: "1 request", "2 requests".
template <std::integral Count>
std::string Counted(Count count, std::string_view noun) {
  return std::to_string(count) + " " + NounFor(count, noun);
}

}  // namespace cardreader
