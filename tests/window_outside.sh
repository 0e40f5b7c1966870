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

# Waits up to 10 s for the window $window to be painted, its controls drawn rather than one flat
# colour, so that a click finds them; otherwise fails with MESSAGE.
expect_painted() {
  for _ in $(seq 1 50); do
    colours=$(xwd -id "$window" -silent | convert xwd:- -format %k info: 2>/dev/null || echo 0)
    [ "$colours" -gt 8 ] && return 0
    sleep 0.2
  done
  echo "$1"
  exit 1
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

# Waits up to 10 s for the status line of the window $window to be drawn in COLOUR (#RRGGBB,
# read from the screen); otherwise fails with MESSAGE.
expect_status_colour() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  border=$(((WIDTH - 446) / 2))
  for _ in $(seq 1 50); do
    # The status line, the band under the reply fields.
    pixels=$(xwd -id "$window" -silent |
      convert xwd:- -crop 446x40+$border+$((HEIGHT - 40 - border)) txt:- | grep -c "$1" || true)
    [ "$pixels" -gt 20 ] && return 0
    sleep 0.2
  done
  echo "$2"
  exit 1
}

# Prints the processes of the Wine prefix $WINEPREFIX that run one of the tool's programs, but
# for the process ids in $keep.
programs_running() {
  for process in /proc/[0-9]*; do
    case " ${keep:-} " in *" ${process#/proc/} "*) continue ;; esac
    if tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      tr '\0' ' ' 2>/dev/null <"$process/cmdline" | grep -i -e velmora -e cardreader || true
    fi
  done
}

# The window with the simulator just started (under Wine): the first press of the send button
# shows a sale in COLOUR, and closing the window with Alt+F4 ends every program of the tool but
# the processes in $keep.
first_press_then_close() {
  colour=$1 what=$2
  window=$(xdotool search --sync --onlyvisible --name 'Velmora - 1396' | head -n 1)
  click 343 23  # the send button
  expect_status_colour "$colour" "$what: the first press of the send button did not show $colour"
  xdotool key alt+F4
  expect_programs_ended "$what"
}

# Waits up to 10 s for every program of the tool but the processes in $keep to end (after its
# window closed, or its starter was ended); otherwise fails, naming WHAT and the programs that
# still run.
expect_programs_ended() {
  for _ in $(seq 1 100); do
    [ -z "$(programs_running)" ] && return 0
    sleep 0.1
  done
  echo "$1: these programs still run:"
  programs_running
  exit 1
}

# Gives the Wine programs that follow the home folder DIR in place of this machine's, where Wine's
# menu builder (switched off by scripts/wine-prefix.sh) would put the desktop entries and icons
# of a Start-menu entry.
use_scratch_home() {
  mkdir -p "$1"
  export HOME="$1"
  unset XDG_DATA_HOME XDG_CONFIG_HOME
}

# Fails when the scratch home holds a desktop entry, menu or icon.
expect_no_desktop_entries() {
  made=$(find "$HOME" -type f \( -path '*/applications/*' -o -path '*/menus/*' -o -path '*/icons/*' \
    -o -path '*/desktop-directories/*' -o -path '*/mime/*' \))
  if [ -n "$made" ]; then
    echo "Wine wrote desktop entries for this machine's menus: $made"
    exit 1
  fi
}

# Waits up to 10 s for the process PID to end; otherwise fails with MESSAGE.
expect_ended() {
  for _ in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "$2"
  exit 1
}

# Waits up to 10 s for a program to listen on PORT; otherwise fails with MESSAGE.
expect_listening() {
  for _ in $(seq 1 100); do
    [ "$(ss -Htln "( sport = :$1 )" | wc -l)" -ne 0 ] && return 0
    sleep 0.1
  done
  echo "$2"
  exit 1
}
