#pragma once

#include <optional>
#include <string>

namespace cardreader::sale {

/// Why a port text cannot name a port, or nothing when it can.
std::optional<std::string> PortTextProblem(const std::string& text);

}  // namespace cardreader::sale
