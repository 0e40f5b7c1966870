#!/bin/sh
# Makes docs/screenshot.png: the window after an approved sale against cardreader-sim, on a
# virtual screen with a window manager, clicked and typed into with xdotool as an operator would.
# Usage: scripts/screenshot.sh [build-dir]   (default build/release)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/release}
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
for tool in Xvfb openbox xdotool xwd convert; do
  command -v "$tool" >/dev/null || {
    $as_root apt-get install -y --no-install-recommends xvfb openbox xdotool x11-apps imagemagick
    break
  }
done

display=:77
port=47024
Xvfb "$display" -screen 0 800x600x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb $wm $sim $app 2>/dev/null || true' EXIT
wm="" sim="" app=""
sleep 1
export DISPLAY=$display
openbox >/dev/null 2>&1 &
wm=$!
"$build/cardreader-sim" --port "$port" >/dev/null &
sim=$!
"$build/velmora-pos-tester" &
app=$!

window=$(xdotool search --sync --onlyvisible --name Velmora | head -n 1)
sleep 1
xdotool mousemove --window "$window" 150 55 click --repeat 3 1   # the port field
xdotool type --delay 20 "$port"
xdotool mousemove --window "$window" 340 23 click 1              # the send button
sleep 1
frame=$(xdotool getwindowgeometry "$window" >/dev/null && xwininfo -children -id "$window" |
  sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
xwd -silent -id "${frame:-$window}" | convert xwd:- docs/screenshot.png
echo "wrote docs/screenshot.png"
