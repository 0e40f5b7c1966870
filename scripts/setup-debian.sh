#!/bin/sh
# Usage: scripts/setup-debian.sh [windows | test]
# Installs what is missing on Debian 12 to build and run the tool (iproute2's ss names a program
# that holds the simulator's port, for scripts/start.sh; Qt HTTP Server serves the simulator's
# admin interface, and Debian's build of it asks for Qt WebSockets' CMake files, though its
# package does not depend on them). With "windows" also what the
# Windows programs, their tests under Wine, the zip and the installer need (MinGW-w64, dpkg-dev
# to fetch Qt's source, Wine, wixl and msitools for the installer; for the tests xdotool,
# lnkinfo to read shortcuts, xwd and ImageMagick to read colours off the screen, python3 for
# the point-of-sale client that tests the simulator),
# and then sets up Qt for Windows: from a ready archive in the folder that CARDREADER_QT_SEED
# names (a minute), or built from Debian's source (about an hour; see
# scripts/build-qt-windows.sh). "test" is "windows" plus what the other suites need: clang for
# the fuzzers; lintian, desktop-file-utils and appstream for the package checks; libx11-dev for
# the test that closes the window from outside; python3-junitparser to read the simulator's JUnit
# report as CI systems do; curl for the README's CI test case.
# Safe to run again: what is there already is kept.
set -eu
packages="cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-httpserver-dev
  qt6-websockets-dev libgl-dev
  libasio-dev libcli11-dev nlohmann-json3-dev help2man fonts-wine xvfb xauth unicode-data python3
  iproute2"
windows_packages="g++-mingw-w64-x86-64-posix dpkg-dev xz-utils wine64 xdotool llvm-14 wixl msitools
  liblnk-utils x11-apps imagemagick python3"
case "${1:-}" in
  "") ;;
  windows) packages="$packages $windows_packages" ;;
  test)
    packages="$packages $windows_packages git libgtest-dev googletest clang-format clang
      libclang-rt-14-dev lintian desktop-file-utils appstream libx11-dev python3-junitparser curl" ;;
  *)
    echo "usage: $0 [windows | test]" >&2
    exit 64 ;;
esac
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
  as_root=""
  [ "$(id -u)" -eq 0 ] || as_root="sudo"
  $as_root apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
fi
if [ -n "${1:-}" ]; then
  echo "Qt for Windows: $("$(dirname "$0")/build-qt-windows.sh")"
fi
