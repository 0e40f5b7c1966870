#!/bin/sh
# Every test: Debug with warnings as errors; under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer; the core built with clang, its suite plus a minute of each fuzz target (two
# at a time, one a core); and
# the programs, every suite and the zip as Windows programs, run under Wine on a virtual display
# (Qt for Windows comes from the set-up: scripts/setup-debian.sh test). First of all, the
# formatting.
set -eu
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
cmake --workflow --preset dev
cmake --workflow --preset asan
cmake --workflow --preset fuzz
xvfb-run -a -s "-screen 0 1280x1024x24" cmake --workflow --preset windows
