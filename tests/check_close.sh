#!/bin/sh
# Usage: check_close.sh RUNNER WINDOW_PROGRAM SIMULATOR CLOSE_WINDOW
# Closes the window program from outside, as its operator does, and checks that the process
# ends: idle, and while an exchange with a silent service is running. On Linux the window runs
# with core dumps off. RUNNER is empty for Linux
# programs (on an X display, closed through the window manager's request) and the Wine loader for
# Windows programs (closed through the system command of the close box, and with Alt+F4).
set -eu
runner=$1 program=$2 simulator=$3 close_window=$4
title='Velmora - 1396'
app="" sim=""
said=$(mktemp)
trap 'kill $app $sim 2>/dev/null || true; rm -f "$said"' EXIT
. "$(dirname "$0")/window_outside.sh"
. "$(dirname "$0")/../scripts/sim-listening.sh"

run() { ${runner:+"$runner"} "$@"; }
# Starts a program in the background; $! is its own process, not a shell's.
start() {
  if [ -n "$runner" ]; then "$runner" "$@" & else "$@" & fi
}

start_window() {
  start "$program"
  app=$!
  if ! xdotool search --sync --onlyvisible --name "$title" >/dev/null; then
    echo "the window did not come up"
    exit 1
  fi
}

# Waits up to 10 s for the window's process to end, which it must do with status 0.
expect_exit() {
  what=$1
  expect_ended "$app" "FAIL: $what: the window went away but the process still runs"
  status=0
  wait "$app" || status=$?
  app=""
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $what: the process ended with status $status"
    exit 1
  fi
  echo "ok: $what ends the process"
}

start_window
# The window holds card numbers: on Linux it runs with core dumps off.
if [ -z "$runner" ] && ! grep -Eq '^Max core file size +0 +0 ' "/proc/$app/limits"; then
  echo "FAIL: the window may dump core: $(grep '^Max core' "/proc/$app/limits")"
  exit 1
fi
run "$close_window" "$title"
expect_exit "the close box, idle"

start "$simulator" --port 0 --outcome silent >"$said"
sim=$!
port=$(wait_listening "$sim" "$said") || { echo "the simulator did not listen"; exit 1; }
start_window
window=$(xdotool search --onlyvisible --name "$title" | head -n 1)
expect_painted "the window was never painted"
click 150 54 3  # the port field
xdotool type --delay 20 "$port"
click 343 23  # the send button
expect_connection "$port" "the click on the send button did not reach the simulator on port $port"
run "$close_window" "$title"
expect_exit "the close box during an exchange"

if [ -n "$runner" ]; then
  start_window
  window=$(xdotool search --onlyvisible --name "$title" | head -n 1)
  click 340 150  # the window takes the keyboard
  xdotool key alt+F4
  expect_exit "Alt+F4"
fi
