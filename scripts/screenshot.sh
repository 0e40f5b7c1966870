#!/bin/sh
# Makes a screenshot of the window after an approved sale against the simulator, on a virtual
# screen, typed into and clicked with xdotool as an operator would.
#
#   scripts/screenshot.sh          docs/screenshot.png: the Linux build in build/release, under
#                                  a window manager
#   scripts/screenshot.sh windows  docs/screenshot-windows.png: the programs of the Windows zip
#                                  in build/windows, unpacked, under Wine on a Wine desktop, so
#                                  that Wine draws the window's frame as Windows does
#   scripts/screenshot.sh windows 150
#                                  docs/screenshot-windows-150.png: the same with the display
#                                  scaled to 150 percent (or 200) as Windows scales it
set -eu
cd "$(dirname "$0")/.."
kind=${1:-linux} percent=${2:-100}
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
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
wm="" sim="" app="" work=""
trap 'kill $xvfb $wm $sim $app 2>/dev/null || true; [ -z "$work" ] || rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display

case $kind in
  linux)
    out=docs/screenshot.png
    openbox >/dev/null 2>&1 &
    wm=$!
    build/release/cardreader-sim --port "$port" >/dev/null &
    sim=$!
    build/release/velmora-pos-tester &
    app=$!
    window=$(xdotool search --sync --onlyvisible --name Velmora | head -n 1)
    sleep 1
    xdotool mousemove --window "$window" 150 55 click --repeat 3 1 # the port field
    xdotool type --delay 20 "$port"
    xdotool mousemove --window "$window" 340 23 click 1 # the send button
    sleep 1
    frame=$(xwininfo -children -id "$window" |
      sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    capture=${frame:-$window}
    ;;
  windows)
    out=docs/screenshot-windows.png
    [ "$percent" -eq 100 ] || out=docs/screenshot-windows-$percent.png
    wine=/usr/lib/wine/wine64
    work=$(mktemp -d)
    (cd "$work" && cmake -E tar xf "$OLDPWD"/build/windows/velmora-pos-tester-*-win64.zip)
    export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    sh scripts/wine-prefix.sh "$WINEPREFIX" $((96 * percent / 100))
    cd "$work"/velmora-pos-tester-*-win64
    "$wine" ./cardreader-sim.exe --port "$port" >/dev/null &
    sim=$!
    "$wine" explorer /desktop=velmora,$((480 * percent / 100))x$((340 * percent / 100)) \
      ./velmora-pos-tester.exe &
    app=$!
    window=$(xdotool search --sync --onlyvisible --name 'velmora - Wine desktop' | head -n 1)
    sleep 3
    # The window is centred on the Wine desktop, which Wine draws inside one X window.
    xdotool mousemove --window "$window" $((182 * percent / 100)) $((94 * percent / 100)) \
      click --repeat 3 1 # the port field
    xdotool type --delay 20 "$port"
    xdotool mousemove --window "$window" $((370 * percent / 100)) $((62 * percent / 100)) \
      click 1 # the send button
    sleep 2
    capture=$window
    cd "$OLDPWD"
    ;;
  *)
    echo "usage: $0 [linux|windows]" >&2
    exit 64
    ;;
esac
xwd -silent -id "$capture" | convert xwd:- "$out"
echo "wrote $out"
