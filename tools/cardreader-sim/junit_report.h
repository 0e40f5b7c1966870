#pragma once

// The run's end for a CI system to show: a JUnit XML report as Jenkins, GitLab and Azure DevOps
// read it (testsuites, a testsuite per scope, a testcase per rule expectation and per request
// checked, a failure per case that did not hold, with tests, failures and time counted), card
// numbers concealed as in the journal.

#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "exchange/expected.h"
#include "run_control.h"

namespace cardreader::sim {

/// `text` fit for XML 1.0 text and attribute values: the markup characters as entities, every
/// control character and invalid byte, which XML does not allow, written as the simulator's
/// messages write them (\xNN or \uXXXX), and so the noncharacters U+FFFE and U+FFFF.
std::string XmlText(std::string_view text);

/// The report of `scopes`, in the order they ran.
std::string JUnitReport(const std::vector<ScopeReport>& scopes);

/// Writes the report to `path` whole or not at all: into a new file beside it, which then takes
/// its place. Why not, in a message that names the file.
Expected<void> WriteJUnitReport(const QString& path, const std::vector<ScopeReport>& scopes);

}  // namespace cardreader::sim
