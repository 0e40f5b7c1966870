#!/bin/sh
# Usage: check_start.sh BUILD_DIR CLOSE_WINDOW
# The README's first command ends in scripts/start.sh: the window comes up with the simulator
# answering on port 1024 (or, where a service holds that port, without it), a press of the send
# button reaches a service, and closing the window ends the script and the simulator with it.
set -eu
build=$1 close_window=$2
start=$(cd "$(dirname "$0")/../scripts" && pwd)/start.sh
title='Velmora - 1396'
. "$(dirname "$0")/window_outside.sh"
sh "$start" "$build" &
script=$!
trap 'kill $script 2>/dev/null || true' EXIT
window=$(xdotool search --sync --onlyvisible --name "$title" | head -n 1)
listening=$(ss -Htln '( sport = :1024 )' | wc -l)
if [ "$listening" -eq 0 ]; then
  echo "nothing listens on port 1024 while the window is up"
  exit 1
fi
click 343 23  # the send button
expect_connection 1024 "the press of the send button reached no service on port 1024"
"$close_window" "$title"
status=0
wait "$script" || status=$?
trap - EXIT
if [ "$status" -ne 0 ]; then
  echo "start.sh ended with status $status"
  exit 1
fi
echo "start.sh: the window with a service on port 1024, a sale, and both gone with the window"
