#!/bin/sh
# Every test: Debug with warnings as errors; under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer; the core built with clang, its suite plus a minute of each fuzz target; and
# the programs, every suite and the zip as Windows programs, run under Wine on a virtual display
# (Qt for Windows comes from the set-up: scripts/setup-debian.sh test). First of all, the
# formatting.
#
# Each preset runs as many tests at once as the machine has cores (CTEST_PARALLEL_LEVEL, where
# set, says otherwise): CMake 3.25's test presets can only name a fixed number of jobs, and read
# 0 as one at a time. Tests that share something take it in turn (RESOURCE_LOCK in
# tests/CMakeLists.txt).
set -eu
cd "$(dirname "$0")/.."
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
cmake --workflow --preset dev
cmake --workflow --preset asan
cmake --workflow --preset fuzz
xvfb-run -a -s "-screen 0 1280x1024x24" cmake --workflow --preset windows
