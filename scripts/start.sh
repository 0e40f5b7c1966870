#!/bin/sh
# Usage: scripts/start.sh [BUILD_DIR]
# Starts the window with the simulator as its stand-in card-reader service on the window's
# default port, 1024, so that the first press of the send button shows a sale. Where a real
# service already holds the port, the simulator steps aside and the window talks to that
# service. The simulator stops when the window closes.
set -eu
scripts=$(dirname "$0")
build=${1:-$scripts/../build/release}
. "$scripts/sim-listening.sh"
said=$(mktemp)
sim=""
"$build/cardreader-sim" --port 1024 >"$said" 2>/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -f "$said"' EXIT INT TERM
status=0
wait_listening "$sim" "$said" >/dev/null || status=$?
if [ "$status" -eq 1 ]; then
  echo "start.sh: port 1024 is taken, most likely by a card-reader service: the window talks to it"
fi
"$build/velmora-pos-tester"
