#!/bin/sh
# Usage: scripts/start.sh [BUILD_DIR]
# Starts the window with the simulator as its stand-in card-reader service on the window's
# default port, 1024, so that the first press of the send button shows a sale. Where a real
# service already holds the port, the simulator steps aside and the window talks to that
# service. The simulator stops when the window closes.
set -eu
build=${1:-$(dirname "$0")/../build/release}
sim=""
"$build/cardreader-sim" --port 1024 >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT INT TERM
sleep 0.3
if ! kill -0 "$sim" 2>/dev/null; then
  echo "start.sh: port 1024 is taken, most likely by a card-reader service: the window talks to it"
fi
"$build/velmora-pos-tester"
