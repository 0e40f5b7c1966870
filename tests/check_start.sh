#!/bin/sh
# Usage: check_start.sh BUILD_DIR CLOSE_WINDOW
# The README's first command ends in scripts/start.sh: the window comes up with the simulator
# answering on port 1024, a press of the send button reaches a service, and closing the window
# ends the script and the simulator with it; killed, the script takes both along. Where another
# program holds the port (a web server), the script names it before any window opens, and opens
# the window against it only when told to; where the simulator cannot start at all, it says why.
set -eu
build=$1 close_window=$2
start=$(cd "$(dirname "$0")/../scripts" && pwd)/start.sh
title='Velmora - 1396'
. "$(dirname "$0")/window_outside.sh"
fail() {
  echo "$1"
  exit 1
}
# Waits up to 60 s for the window of the start.sh whose process is $script, and sets $window;
# fails at once, with what the script said, where the script ends first.
window_of_script() {
  for _ in $(seq 1 600); do
    window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1)
    [ -n "$window" ] && return 0
    kill -0 "$script" 2>/dev/null || fail "start.sh ended before its window opened: $(cat "$1")"
    sleep 0.1
  done
  fail "no window of start.sh within 60 s: $(cat "$1")"
}
# Port 1024 held by a program of this build is one that an earlier test left running: a fault.
# Held by anything else (another checkout's tests on a shared machine), the start cannot be
# tried here, and the test says so as skipped (77) rather than failed.
holders=$(ss -Htlnp '( sport = :1024 )' | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u)
if [ -n "$(ss -Htln '( sport = :1024 )')" ]; then
  for pid in $holders; do
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
      "$build"/*) fail "port 1024 is held by $(readlink "/proc/$pid/exe"), left running" ;;
    esac
  done
  echo "port 1024 is taken by another program on this machine: the start cannot be tried"
  exit 77
fi
out=$(mktemp)
other=""
sh "$start" "$build" </dev/null >"$out" 2>&1 &
script=$!
trap 'kill $script $other 2>/dev/null || true; rm -f "$out"' EXIT
window_of_script "$out"
expect_listening 1024 "nothing listens on port 1024 while the window is up"
click 343 23  # the send button
expect_connection 1024 "the press of the send button reached no service on port 1024"
"$close_window" "$title"
status=0
wait "$script" || status=$?
[ "$status" -eq 0 ] || fail "start.sh ended with status $status"
echo "start.sh: the window with a service on port 1024, a sale, and both gone with the window"

# The processes of the window and the simulator of BUILD.
ours() { pgrep -f -x "$build/(velmora-pos-tester|cardreader-sim) ?.*" || true; }
sh "$start" "$build" </dev/null >"$out" 2>&1 &
script=$!
window_of_script "$out"
kill -KILL "$script"
for _ in $(seq 1 100); do
  [ -z "$(ours)" ] && break
  sleep 0.1
done
[ -z "$(ours)" ] || fail "start.sh was killed, and these still run: $(ours)"
echo "start.sh killed: the window and the simulator end with it"

# A web server on port 1024, which would answer a sale with "400", on 127.0.0.1 and as Python's
# starts by default where the system has IPv6, on every address of both kinds: named, and the
# window opens against it only on a yes.
for bind in :: 127.0.0.1; do
  [ -z "$other" ] || { kill "$other" && wait "$other"; } 2>/dev/null || true
  python3 -m http.server 1024 --bind "$bind" >/dev/null 2>&1 &
  other=$!
  expect_listening 1024 "the web server on $bind did not take port 1024"
  status=0
  echo n | sh "$start" "$build" >"$out" || status=$?
  [ "$status" -eq 1 ] || fail "start.sh, told no, ended with status $status: $(cat "$out")"
  grep -q "port 1024 is already held by python3 (process $other)" "$out" ||
    fail "start.sh did not name the web server on $bind:1024: $(cat "$out")"
  [ -z "$(ours)" ] || fail "start.sh, told no, left these running: $(ours)"
done
echo y | sh "$start" "$build" >"$out" &
script=$!
window_of_script "$out"
"$close_window" "$title"
status=0
wait "$script" || status=$?
[ "$status" -eq 0 ] || fail "start.sh, told yes, ended with status $status: $(cat "$out")"
kill -0 "$other" 2>/dev/null || fail "the web server on port 1024 ended with the window"
echo "start.sh beside a web server on port 1024: named; no window on a no, the window on a yes"

# Not built: the simulator's own reason, not a held port, and no window.
{ kill "$other" && wait "$other"; } 2>/dev/null || true
status=0
sh "$start" "$out.missing" </dev/null >"$out" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -q "the simulator did not start on port 1024" "$out" &&
  grep -q "cardreader-sim" "$out" && ! grep -q "already held" "$out" ||
  fail "start.sh without a build ended with status $status: $(cat "$out")"
echo "start.sh without a build: says the simulator did not start, and why"
