#!/bin/sh
# Usage: check_display.sh WINDOW
# Every start that cannot open the window ends in the tool's own message and status 2, never
# in Qt's abort: no display set, a display that does not answer, a platform plugin that is
# missing, a Wayland socket that is gone, a platform that starts without a screen.
set -u
window=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failures=0

# A display number that nothing listens on, as a stopped Xvfb or a closed forward leaves it
# (xvfb-run -a counts up from 99).
silent=64000
while ss -Hxl | grep -q "X11-unix/X$silent\b"; do silent=$((silent + 1)); done

# Usage: expect NAME TEXT ENV-ARGUMENTS...
# Runs the window under `env ENV-ARGUMENTS` and expects status 2 with TEXT on standard error.
expect() {
  name=$1 text=$2
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$@" \
    "$window" >"$out" 2>&1
  status=$?
  if [ $status != 2 ] || ! grep -qF -- "$text" "$out" || grep -qF "Reinstalling" "$out"; then
    echo "FAIL: $name: exit $status, said:"
    cat "$out"
    failures=1
  fi
  grep -qF "xvfb-run -a velmora-pos-tester" "$out" || { echo "FAIL: $name: no advice"; failures=1; }
}

expect "no display" "needs a display, but none is set"
expect "a display that does not answer" "  DISPLAY=:$silent" DISPLAY=:$silent
expect "a missing platform plugin" "  QT_QPA_PLATFORM=no-such-platform" \
  DISPLAY=:$silent QT_QPA_PLATFORM=no-such-platform
expect "a Wayland socket that is gone" "  WAYLAND_DISPLAY=gone-$$" \
  XDG_RUNTIME_DIR="$(dirname "$out")" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="gone-$$"
expect "a platform without a screen" "  QT_QPA_PLATFORM=linuxfb:fb=/nonexistent" \
  QT_QPA_PLATFORM=linuxfb:fb=/nonexistent
exit $failures
