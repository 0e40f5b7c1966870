#!/bin/sh
# Usage: scripts/start.sh [BUILD_DIR]
# Starts the window with the simulator as its stand-in card-reader service on the window's
# default port, 1024, so that the first press of the send button shows a sale. Where another
# program already holds the port, it says so on the terminal before the window opens, naming the
# program (as ss names the listener's process), and asks whether to open the window against it
# or stop; it never sends a sale to find out what the program is, since a card reader would run
# it. Where the simulator does not start for another reason (not built), it says why and stops.
# The simulator stops when the window closes; the window and the simulator end when this script
# ends, however it ends (killed too: the kernel signals them when their parent goes).
set -eu
scripts=$(dirname "$0")
build=${1:-$scripts/../build/release}
. "$scripts/sim-listening.sh"
said=$(mktemp)
why=$(mktemp)
window=""
setpriv --pdeathsig TERM "$build/cardreader-sim" --port 1024 >"$said" 2>"$why" &
sim=$!
# The simulator is waited for, so that port 1024 is free again once the script has ended.
trap 'kill $sim $window 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -f "$said" "$why"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
status=0
wait_listening "$sim" "$said" >/dev/null || status=$?
if [ "$status" -ne 0 ]; then
  # The listener where the window connects: on 127.0.0.1:1024, on every IPv4 address, or on
  # every address of both kinds (ss writes "*" for a dual-stack one, as most web servers are).
  listener=$(ss -Htlnp '( sport = :1024 )' |
    awk '$4 == "127.0.0.1:1024" || $4 == "0.0.0.0:1024" || $4 == "*:1024" ||
         $4 == "[::ffff:127.0.0.1]:1024"' | head -n 1)
  if [ -z "$listener" ]; then
    # Not a held port: the simulator could not start (not built, or its own reason).
    echo "start.sh: the simulator did not start on port 1024, so the window did not open:"
    if [ -s "$why" ]; then cat "$why"; else echo "(it ended without saying why)"; fi
    exit 1
  fi
  holder=$(echo "$listener" | sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\),.*/\1 \2/p')
  if [ -n "$holder" ]; then
    holder="${holder% *} (process ${holder##* })"
  else
    holder="a program that the system does not name (of another user, or the system's)"
  fi
  echo "start.sh: port 1024 is already held by $holder, so the simulator cannot start."
  echo "If it is your card-reader service, the window can use it: a sale sent from the window"
  echo "then runs on the card reader. If it is another program, the window's sales reach no"
  echo "card-reader service."
  printf 'Open the window against it? [y/N] '
  answer=""
  read -r answer || true
  case $answer in
    [yY] | [yY][eE][sS]) ;;
    *)
      echo "start.sh: stopped; the window did not open"
      exit 1
      ;;
  esac
fi
setpriv --pdeathsig TERM "$build/velmora-pos-tester" &
window=$!
wait "$window"
