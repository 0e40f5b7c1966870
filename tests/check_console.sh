#!/bin/sh
# Usage: check_console.sh WINE CONSOLE_SCREEN SALE SIM
# Console windows as the person in front of them reads them, under Wine, read back from their
# screen buffers. In a console window that the programs share, as with a Command Prompt, the
# Persian status of a sale with a Persian amount and a message quoting Persian digits read as
# written, and nothing waits for a key. In a console window of its own, as a double-click opens
# it, a program that fails (bad usage, a port it cannot listen on, a sale that fails) keeps its
# message on screen until a key is pressed, and then ends (console_screen waits for that).
set -eu
wine=$1 console_screen=$2 sale=Z:$3 sim=Z:$4
stage=$(mktemp -d)
simulator=
trap 'rm -rf "$stage"; [ -z "$simulator" ] || kill "$simulator" 2>/dev/null || true' EXIT
export LC_ALL=C.UTF-8
fail() {
  echo "$1"
  exit 1
}
# The text of the shared console window after the program ran, its lines (which the window
# breaks at its width) joined again.
shared_screen() {
  "$wine" "$console_screen" run "$@" | tr -d '\n' || true
}

"$wine" "$sim" --port 0 >"$stage/sim.out" 2>/dev/null &
simulator=$!
for _ in $(seq 1 100); do
  grep -q '^listening on' "$stage/sim.out" && break
  sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1://p' "$stage/sim.out" | tr -d '\r')
[ -n "$port" ] || fail "the simulator did not listen: $(cat "$stage/sim.out")"

screen=$(shared_screen "$sale" --port "$port" --amount ۱۲۰۰)
case $screen in
  *"Status: عمليات با موفقيت صورت گرفت (green)"*) ;;
  *) fail "the console window showed for a sale of ۱۲۰۰: $screen" ;;
esac
screen=$(shared_screen "$sim" --port 0 --delay ۱۰)
case $screen in
  *'cardreader-sim: --delay "۱۰" is not a number of milliseconds'*) ;;
  *) fail "the console window showed for --delay ۱۰: $screen" ;;
esac
case $screen in
  *"Press any key"*) fail "the simulator waited for a key in a shared console window: $screen" ;;
esac
echo "a shared console window shows the Persian status and digits, and nothing waits for a key"

# Started as Explorer starts them, each in a console window of its own.
for failure in "cardreader-sim:--port $port:cannot listen on 127.0.0.1:$port" \
  "cardreader-sale::--port (or --from) is required; see --help" \
  "cardreader-sale:--port 1:127.0.0.1:1"; do
  program=${failure%%:*} rest=${failure#*:}
  arguments=${rest%%:*} says=${rest#*:}
  # shellcheck disable=SC2086 # the arguments
  "$wine" start /unix "$(dirname "$3")/$program.exe" $arguments
  "$wine" "$console_screen" wait "$program.exe" "Press any key to close this window." \
    >"$stage/screen.txt" || fail "$(cat "$stage/screen.txt")"
  tr -d '\n' <"$stage/screen.txt" | grep -qF -e "$says" ||
    fail "$program $arguments in a console window of its own showed: $(cat "$stage/screen.txt")"
done
echo "a failure in a console window of its own stays on screen until a key is pressed"
