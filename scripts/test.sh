#!/bin/sh
# Every test, three ways: Debug with warnings as errors; under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer; and the core built with clang, its suites plus a
# minute of each fuzz target. Fails first when a source file is not formatted as .clang-format says.
set -eu
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
cmake --workflow --preset dev
cmake --workflow --preset asan
cmake --workflow --preset fuzz
