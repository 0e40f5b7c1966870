#!/bin/sh
# Builds and runs every test twice: warnings as errors, then under the sanitizers.
# Also fails when a source file is not formatted as .clang-format says.
set -eu
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
cmake --workflow --preset dev
cmake --workflow --preset asan
