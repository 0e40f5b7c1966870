#!/bin/sh
# Every test: Debug with warnings as errors; under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer; the core built with clang, its suite plus a minute of each fuzz target; and
# the core and its suite as Windows programs, run under Wine. First of all, the formatting.
set -eu
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
cmake --workflow --preset dev
cmake --workflow --preset asan
cmake --workflow --preset fuzz
cmake --workflow --preset windows-core
