# Sourced by the tests that drive a program's window from outside, on an X display.

# Clicks at a point of the 446 x 296 client area of the X window $window, COUNT times (default
# once). Where the system draws the frame inside the X window (Wine without a window manager),
# the frame is even on the left, right and bottom, and the title bar is on top.
click() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  border=$(((WIDTH - 446) / 2))
  xdotool mousemove --window "$window" $(($1 + border)) $(($2 + HEIGHT - 296 - border)) \
    click --repeat "${3:-1}" 1
}

# Waits up to 10 s for a connection to 127.0.0.1:PORT, open or just closed; otherwise fails
# with MESSAGE.
expect_connection() {
  for _ in $(seq 1 100); do
    [ "$(ss -Htan "( dport = :$1 or sport = :$1 )" | grep -vc LISTEN)" -gt 0 ] && return 0
    sleep 0.1
  done
  echo "$2"
  exit 1
}
