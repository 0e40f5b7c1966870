#!/bin/sh
# Usage: check_zip.sh BUILD_DIR STAGE VERSION README_SOURCE ANSWER_MESSAGE_BOX CONSOLE_SCREEN
# Packs the Windows zip, unpacks it into an empty folder and runs its programs from there in a
# new Wine prefix set up as Windows is, with nothing else on the path: the simulator answers the
# command line, the window comes up on the display, and the window with the simulator shows a
# sale on the first press, takes its window along when ended from Task Manager, says so when its
# simulator ends (and starts it again, or closes the window), says in one message why a missing
# simulator cannot start, and beside a service or a web server on port 1024 asks before its
# window opens; the simulator double-clicked beside that service keeps its console window with
# the reason until a key is pressed. Fails when a file they need is missing.
# Checks the zip's SHA-256, the programs' icons and version resources, and the readme.
set -eu
build=$1 stage=$2 version=$3 readme_source=$4 answer_message_box=$5 console_screen=$6
wine=/usr/lib/wine/wine64
tools=$(cd "$(dirname "$0")/../scripts" && pwd)
. "$(dirname "$0")/window_outside.sh"
. "$(dirname "$0")/../scripts/sim-listening.sh"
rm -rf "$stage"
mkdir -p "$stage/unpacked"
cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$stage/package" >/dev/null
(cd "$stage/unpacked" && cmake -E tar xf "$stage"/package/*.zip)
# Its SHA-256 beside it, which sha256sum and Windows' Get-FileHash check it by.
(cd "$stage/package" && sha256sum --quiet -c "$(basename "$stage"/package/*.zip).sha256") ||
  { echo "the zip's SHA-256 file is missing or wrong"; exit 1; }
cd "$stage"/unpacked/*/

# Each program carries the icon, in its four sizes, and the manifest; all but the window program
# a version resource with the tool's version and the licence's copyright line.
copyright=$(grep -m 1 '^Copyright ' LICENSE)
for program in velmora-pos-tester velmora-pos-tester-with-simulator cardreader-sim cardreader-sale; do
  resources=$(llvm-readobj-14 --coff-resources "$program.exe" | grep 'Type:')
  if ! echo "$resources" | grep -q GROUP_ICON || ! echo "$resources" | grep -q MANIFEST; then
    echo "$program.exe should carry an icon and a manifest: $resources"
    exit 1
  fi
  images=$(llvm-readobj-14 --coff-resources "$program.exe" |
    sed -n '/Type: ICON (ID 3)/,/Name:/s/^ *Number of ID Entries: //p')
  if [ "$images" != 4 ]; then
    echo "$program.exe carries $images images of its icon, not four (16, 32, 48 and 256 px)"
    exit 1
  fi
  if [ "$program" = velmora-pos-tester ]; then
    if echo "$resources" | grep -q VERSION; then
      echo "$program.exe should carry no version resource"
      exit 1
    fi
    continue
  fi
  strings=$(x86_64-w64-mingw32-windres -i "$program.exe" -O rc | sed -n 's/^ *VALUE "\([A-Za-z]*\)", "\(.*\)"$/\1=\2/p')
  for expected in "ProductName=Velmora POS tester" "FileVersion=$version" "ProductVersion=$version" \
    "LegalCopyright=$copyright" "OriginalFilename=$program.exe"; do
    if ! echo "$strings" | grep -qxF "$expected"; then
      echo "the version resource of $program.exe lacks $expected:"
      echo "$strings"
      exit 1
    fi
  done
  if ! echo "$strings" | grep -q '^FileDescription=..........'; then
    echo "the version resource of $program.exe has no description: $strings"
    exit 1
  fi
done

# The readme, as Notepad shows it: UTF-8 with its byte-order mark, every line ended by CR LF, and
# the text of its source with the version filled in.
sed "s/@PROJECT_VERSION@/$version/g" "$readme_source" >"$stage/readme-expected.txt"
if [ "$(head -c 3 readme.txt | od -An -tx1 | tr -d ' ')" != efbbbf ]; then
  echo "readme.txt does not start with UTF-8's byte-order mark"
  exit 1
fi
if [ "$(grep -c . readme.txt)" -eq 0 ] || grep -q -v "$(printf '\r')\$" readme.txt ||
  [ "$(tail -c 2 readme.txt | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
  echo "readme.txt has a line not ended by CR LF"
  exit 1
fi
if ! tail -c +4 readme.txt | tr -d '\r' | cmp -s - "$stage/readme-expected.txt"; then
  echo "readme.txt is not the text of $readme_source:"
  tail -c +4 readme.txt | tr -d '\r' | diff "$stage/readme-expected.txt" - || true
  exit 1
fi

# Every DLL, and every library compiled into a program (found by a text only it puts there),
# comes with its notice under licenses/.
notice_of_dll() {
  case $1 in
    Qt6HttpServer.dll) echo qthttpserver ;;
    Qt6*.dll | platforms/qwindows.dll | styles/qwindowsvistastyle.dll) echo qt ;;
    libgcc_s_seh-1.dll | libstdc++-6.dll) echo gcc-runtime ;;
    libwinpthread-1.dll) echo winpthreads ;;
  esac
}
has_notice() { [ -n "$1" ] && [ -n "$(find "licenses/$1" -type f -size +0 2>/dev/null)" ]; }
for dll in $(find . -name '*.dll' | sed 's|^\./||'); do
  if ! has_notice "$(notice_of_dll "$dll")"; then
    echo "$dll is in the zip without a notice under licenses/"
    exit 1
  fi
done
for program in *.exe; do
  for library in "asio:asio.misc" "cli11:ArgumentMismatch" "nlohmann-json:json.exception"; do
    if grep -q -a "${library#*:}" "$program" && ! has_notice "${library%%:*}"; then
      echo "$program compiles in ${library%%:*}, whose notice is not under licenses/"
      exit 1
    fi
  done
done
# Stripped: stripping again takes nothing away (it only stamps a new time).
for binary in $(find . -name '*.exe' -o -name '*.dll'); do
  x86_64-w64-mingw32-strip --strip-unneeded -o "$stage/stripped" "$binary"
  if [ "$(wc -c <"$binary")" -ne "$(wc -c <"$stage/stripped")" ]; then
    echo "$binary in the zip is not stripped"
    exit 1
  fi
done
echo "zip: $(du -k "$stage"/package/*.zip | cut -f1) KiB packed, $(du -sk --apparent-size . | cut -f1) KiB unpacked"

export WINEPREFIX="$stage/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
use_scratch_home "$stage/home"
sh "$tools/wine-prefix.sh" "$WINEPREFIX"
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true' EXIT

"$wine" ./cardreader-sim.exe --port 0 --outcome bank:51 >"$stage/sim.out" &
sim=$!
port=$(wait_listening "$sim" "$stage/sim.out") || {
  echo "cardreader-sim.exe from the zip did not listen: $(cat "$stage/sim.out")"
  exit 1
}
status=0
"$wine" ./cardreader-sale.exe --port "$port" >"$stage/sale.out" 2>&1 || status=$?
if [ "$status" -ne 2 ] || ! tr -d '\r' <"$stage/sale.out" | grep -q '^ReturnCode: 51$'; then
  echo "cardreader-sale.exe from the zip did not get the simulator's bank response:"
  cat "$stage/sale.out"
  exit 1
fi

"$wine" ./velmora-pos-tester.exe &
app=$!
if ! xdotool search --sync --onlyvisible --name 'Velmora - 1396' >/dev/null; then
  echo "the window of velmora-pos-tester.exe from the zip did not come up"
  exit 1
fi
window=$(xdotool search --onlyvisible --name 'Velmora - 1396' | head -n 1)
click 340 150  # the window takes the keyboard
xdotool key alt+F4
wait "$app"
{ kill "$sim" && wait "$sim"; } 2>/dev/null || true
echo "the zip's programs run alone: a sale over loopback, and the window"

# The window with the simulator on port 1024: the first press shows the simulator's approval, and
# closing the window ends the simulator too. Where a service holds the port already, the window
# talks to it, and the service stays when the window closes.
if [ "$(ss -Htln '( sport = :1024 )' | wc -l)" -ne 0 ]; then
  echo "port 1024 is taken on this machine: the start with the simulator cannot be tried"
  exit 1
fi
"$wine" ./velmora-pos-tester-with-simulator.exe &
first_press_then_close '#008000' "velmora-pos-tester-with-simulator.exe"
# Ended from Task Manager, it takes the simulator and the window with it: no window is left
# that cannot sell.
"$wine" ./velmora-pos-tester-with-simulator.exe &
xdotool search --sync --onlyvisible --name 'Velmora - 1396' >/dev/null
expect_listening 1024 "velmora-pos-tester-with-simulator.exe started no simulator"
"$wine" taskkill /f /im velmora-pos-tester-with-simulator.exe >/dev/null
expect_programs_ended "velmora-pos-tester-with-simulator.exe ended from Task Manager"

# Its simulator ended from Task Manager while the window is open: one message says so, with the
# simulator's last words; on a yes a new simulator takes port 1024, and on a no, the next time,
# the window closes and nothing is left running.
"$wine" ./velmora-pos-tester-with-simulator.exe &
launcher=$!
xdotool search --sync --onlyvisible --name 'Velmora - 1396' >/dev/null
expect_listening 1024 "velmora-pos-tester-with-simulator.exe started no simulator"
for answer in yes no; do
  "$wine" taskkill /f /im cardreader-sim.exe >/dev/null
  "$wine" "$answer_message_box" "Velmora POS tester" $answer >"$stage/box.txt" ||
    { echo "the simulator ended under the window, and nothing said so"; exit 1; }
  if ! tr -d '\r\n' <"$stage/box.txt" | grep -q 'ended while the window was open.*answering approved'; then
    echo "the message about the simulator's end said: $(cat "$stage/box.txt")"
    exit 1
  fi
  [ $answer = no ] || expect_listening 1024 "told yes, the launcher started no simulator again"
done
expect_ended "$launcher" "told no after its simulator ended, the launcher did not end"
expect_programs_ended "told no after its simulator ended"

# Without its simulator (deleted from the folder): one message, with the system's reason; on a no
# nothing else comes and nothing is left running.
mkdir "$stage/without-simulator"
cp -R . "$stage/without-simulator/"
rm "$stage/without-simulator/cardreader-sim.exe"
"$wine" "$stage/without-simulator/velmora-pos-tester-with-simulator.exe" &
launcher=$!
"$wine" "$answer_message_box" "Velmora POS tester" no >"$stage/box.txt" ||
  { echo "without cardreader-sim.exe, the launcher said nothing"; exit 1; }
if ! tr -d '\r\n' <"$stage/box.txt" | grep -q 'Could not start cardreader-sim.exe: ..'; then
  echo "without cardreader-sim.exe, the launcher said: $(cat "$stage/box.txt")"
  exit 1
fi
expect_ended "$launcher" "without cardreader-sim.exe, the launcher did not end after one message"
rm -rf "$stage/without-simulator"
echo "the launcher watches its simulator: its end is said, with a new start or the window's close; a missing one in one message"

# Started twice, the second window talks to the first one's simulator, and starts its own when
# the first window closes: a window never stays without its service.
"$wine" ./velmora-pos-tester-with-simulator.exe &
first_launcher=$!
first=$(xdotool search --sync --onlyvisible --name 'Velmora - 1396' | head -n 1)
expect_listening 1024 "the first velmora-pos-tester-with-simulator.exe started no simulator"
"$wine" ./velmora-pos-tester-with-simulator.exe &
second=
for _ in $(seq 1 100); do
  second=$(xdotool search --onlyvisible --name 'Velmora - 1396' | grep -vx "$first" | head -n 1) || true
  [ -n "$second" ] && break
  sleep 0.1
done
[ -n "$second" ] || { echo "the second velmora-pos-tester-with-simulator.exe showed no window"; exit 1; }
window=$first
xdotool windowraise "$first"  # from under the second, which came up at the same place
click 340 150
xdotool key alt+F4
expect_ended "$first_launcher" \
  "the first velmora-pos-tester-with-simulator.exe did not end with its window"
expect_listening 1024 "the first window closed, and the second one's simulator did not take port 1024"
first_press_then_close '#008000' "the second velmora-pos-tester-with-simulator.exe, the first one closed"
echo "started twice: the second window has a simulator of its own once the first closes"

# Starts the launcher beside HOLDER (words for the messages) on port 1024 and answers its question
# no: the question's text must match the extended regular expression SAYS, no window may open
# before the answer, and the launcher stops with nothing of it left running.
launcher_told_no() {
  "$wine" ./velmora-pos-tester-with-simulator.exe &
  launcher=$!
  "$wine" "$answer_message_box" "Velmora POS tester" no >"$stage/box.txt" ||
    { echo "beside $1 on port 1024, velmora-pos-tester-with-simulator.exe asked nothing"; exit 1; }
  if ! tr -d '\r' <"$stage/box.txt" | grep -q -E "$2"; then
    echo "beside $1, the message box did not say who holds port 1024: $(cat "$stage/box.txt")"
    exit 1
  fi
  [ -z "$(xdotool search --onlyvisible --name 'Velmora - 1396')" ] ||
    { echo "beside $1, the window opened before the question about port 1024 was answered"; exit 1; }
  expect_ended "$launcher" "velmora-pos-tester-with-simulator.exe, told no, did not stop"
  expect_programs_ended "velmora-pos-tester-with-simulator.exe, told no"
}

# Another program on port 1024, here a simulator that answers red: before any window opens, a
# message box says so and names it as the system's table of TCP listeners does (Wine's table
# names no owner of any listener, so under Wine it says that Windows does not name it). On a no
# it stops; on a yes the window opens, and its first press shows that program's red. The program
# stays.
"$wine" ./cardreader-sim.exe --port 1024 --outcome device:124 >/dev/null &
keep=$!
expect_listening 1024 "cardreader-sim.exe did not take port 1024"
launcher_told_no "a simulator" \
  '^Port 1024 is already held by (cardreader-sim\.exe \(process [0-9]*\)|a program that Windows does not name),'
# The simulator double-clicked beside it: in a console window of its own, which shows why it
# cannot listen until a key is pressed (console_screen presses one and waits for its end).
"$wine" start cardreader-sim.exe
"$wine" "$console_screen" wait cardreader-sim.exe "Press any key to close this window." \
  >"$stage/screen.txt" || { cat "$stage/screen.txt"; exit 1; }
tr -d '\n' <"$stage/screen.txt" | grep -q 'cannot listen on 127.0.0.1:1024' ||
  { echo "the double-clicked simulator's console window showed: $(cat "$stage/screen.txt")"; exit 1; }
"$wine" ./velmora-pos-tester-with-simulator.exe &
"$wine" "$answer_message_box" "Velmora POS tester" yes >/dev/null ||
  { echo "with port 1024 held, velmora-pos-tester-with-simulator.exe asked nothing"; exit 1; }
first_press_then_close '#FF0000' "velmora-pos-tester-with-simulator.exe beside a service on port 1024, told yes"
if ! kill -0 "$keep" 2>/dev/null; then
  echo "the service that held port 1024 ended with the window"
  exit 1
fi
echo "the window with the simulator from the zip: a green first sale; beside a service, a question first, and on a yes its red one"

# A web server on port 1024 on every address of both kinds, as most start (here Python's, from
# outside Wine): listed in the IPv6 table alone, it is asked about as well, before any window.
{ kill "$keep" && wait "$keep"; } 2>/dev/null || true
python3 -m http.server 1024 --bind :: >/dev/null 2>&1 &
keep=$!
expect_listening 1024 "the web server did not take port 1024"
launcher_told_no "a dual-stack web server" '^Port 1024 is already held by '
{ kill "$keep" && wait "$keep"; } 2>/dev/null || true
echo "beside a dual-stack web server on port 1024: the same question, and no window on a no"
expect_no_desktop_entries
