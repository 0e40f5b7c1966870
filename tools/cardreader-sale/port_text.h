#pragma once

#include <cstdint>
#include <string>

#include "exchange/expected.h"

namespace cardreader::sale {

/// The port that `text` names as the port field reads it, or why it names none: a text that
/// reads as port 0.
Expected<std::uint16_t> PortOfText(const std::string& text);

}  // namespace cardreader::sale
