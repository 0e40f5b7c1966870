#!/bin/sh
# Usage: check_zip.sh BUILD_DIR STAGE
# Packs the Windows zip, unpacks it into an empty folder and runs its programs from there in a
# new Wine prefix set up as Windows is, with nothing else on the path: the simulator answers the
# command line, and the window comes up on the display. Fails when a file they need is missing.
set -eu
build=$1 stage=$2
wine=/usr/lib/wine/wine64
tools=$(cd "$(dirname "$0")/../scripts" && pwd)
rm -rf "$stage"
mkdir -p "$stage/unpacked"
cpack --config "$build/CPackConfig.cmake" -B "$stage/package" >/dev/null
(cd "$stage/unpacked" && cmake -E tar xf "$stage"/package/*.zip)
cd "$stage"/unpacked/*/

# Each program carries the icon and the manifest, and no version resource.
for program in velmora-pos-tester cardreader-sim cardreader-sale; do
  resources=$(llvm-readobj-14 --coff-resources "$program.exe" | grep 'Type:')
  if ! echo "$resources" | grep -q GROUP_ICON || ! echo "$resources" | grep -q MANIFEST ||
    echo "$resources" | grep -q VERSION; then
    echo "$program.exe should carry an icon and a manifest and no version: $resources"
    exit 1
  fi
done

# Every DLL, and every library compiled into a program (found by a text only it puts there),
# comes with its notice under licenses/.
notice_of_dll() {
  case $1 in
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
sh "$tools/wine-prefix.sh" "$WINEPREFIX"
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true' EXIT

port=$((20000 + $$ % 20000))
"$wine" ./cardreader-sim.exe --port "$port" --outcome bank:51 >/dev/null &
status=3
for _ in $(seq 1 60); do
  status=0
  "$wine" ./cardreader-sale.exe --port "$port" >"$stage/sale.out" 2>&1 || status=$?
  [ "$status" -ne 3 ] && break
  sleep 0.5
done
if [ "$status" -ne 2 ] || ! tr -d '\r' <"$stage/sale.out" | grep -q '^ReturnCode: 51$'; then
  echo "cardreader-sale.exe from the zip did not get the simulator's bank response:"
  cat "$stage/sale.out"
  exit 1
fi

"$wine" ./velmora-pos-tester.exe &
if ! xdotool search --sync --onlyvisible --name 'Velmora - 1396' >/dev/null; then
  echo "the window of velmora-pos-tester.exe from the zip did not come up"
  exit 1
fi
echo "the zip's programs run alone: a sale over loopback, and the window"
