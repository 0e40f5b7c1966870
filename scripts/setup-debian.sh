#!/bin/sh
# Installs what is missing on Debian 12: to build and run the tool, or with "test" also what the
# test suites need: clang for the fuzzers; lintian, desktop-file-utils and appstream for the
# package checks; MinGW-w64, dpkg-dev (to fetch Qt's source), Wine and xdotool for the Windows
# programs, their tests and the zip.
# Safe to run again.
set -eu
packages="cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libasio-dev libcli11-dev help2man fonts-wine xvfb xauth"
if [ "${1:-}" = "test" ]; then
  packages="$packages git libgtest-dev googletest clang-format clang llvm-14 libclang-rt-14-dev
    lintian desktop-file-utils appstream
    g++-mingw-w64-x86-64-posix dpkg-dev xz-utils wine64 xdotool"
fi
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
$as_root apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
