#!/bin/sh
# Usage: check_msi.sh BUILD_DIR STAGE VERSION
# Builds the Windows installer as the package step does, and an older version of it, and uses
# them as a Windows user and an administrator do, each in a new Wine prefix. A user: a quiet
# install of the older version, then of this one over it (one entry, this version's files and
# no other), the Start-menu shortcuts and the entry in Settings > Apps, the window with the
# simulator from its shortcut (a green first sale; closing the window ends every program), and
# the uninstall, after which no file, shortcut or registry entry of the tool is left. An
# administrator: a quiet install for all users, under Program Files, and its uninstall.
set -eu
build=$1 stage=$2 version=$3
wine=/usr/lib/wine/wine64
tools=$(cd "$(dirname "$0")/../scripts" && pwd)
. "$(dirname "$0")/window_outside.sh"
rm -rf "$stage"
mkdir -p "$stage"
cpack --config "$build/CPackConfig.cmake" -G External -B "$stage/package" >/dev/null
msi=$(echo "$stage"/package/*.msi)
# The same programs as version 0.9.0, with a file that this version no longer has.
echo 'file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/only-in-0.9.0.txt" "")' >"$stage/older.cmake"
cpack --config "$build/CPackConfig.cmake" -G External -B "$stage/older" \
  -D CPACK_PACKAGE_VERSION=0.9.0 -D CPACK_PACKAGE_FILE_NAME=velmora-pos-tester-0.9.0-win64 \
  -D CPACK_INSTALL_SCRIPTS="$stage/older.cmake" >/dev/null
older_msi=$stage/older/velmora-pos-tester-0.9.0-win64.msi
# A rebuild of this version: another product code.
cpack --config "$build/CPackConfig.cmake" -G External -B "$stage/rebuild" >/dev/null
rebuilt_msi=$(echo "$stage"/rebuild/*.msi)
# The install tree that a package in FOLDER was made from.
tree_of() { echo "$1"/_CPack_Packages/*/External/*-win64; }
upgrade_code=$(msiinfo export "$msi" Property | sed -n 's/^UpgradeCode\t//p' | tr -d '\r')

# Wine's menu builder, which would copy the Start-menu entries into this machine's desktop menus,
# is off in the prefixes scripts/wine-prefix.sh makes; a scratch home shows it.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
use_scratch_home "$stage/home"
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true' EXIT

fail() {
  echo "$1"
  exit 1
}
unix_path() { "$wine" winepath -u "$1" | tr -d '\r'; }
windows_variable() { "$wine" cmd /c echo "%$1%" | tr -d '\r'; }
# The value NAME of the registry key KEY, without its type.
registry_value() {
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The uninstall entries named Velmora POS tester, the machine's and the user's.
uninstall_entries() {
  for root in HKLM HKCU; do
    "$wine" reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null |
      tr -d '\r' | awk '/^HKEY/ { key = $0 } /^ +DisplayName +REG_SZ +Velmora POS tester$/ { print key }'
  done
}
# A product or upgrade code as Windows Installer writes it into the registry.
packed_code() {
  echo "$1" | tr -d '{}-' | tr a-f A-F | awk '{
    for (i = 8; i >= 1; i--) packed = packed substr($0, i, 1)
    for (i = 12; i >= 9; i--) packed = packed substr($0, i, 1)
    for (i = 16; i >= 13; i--) packed = packed substr($0, i, 1)
    for (i = 17; i < 33; i += 2) packed = packed substr($0, i + 1, 1) substr($0, i, 1)
    print packed }'
}
new_prefix() {
  export WINEPREFIX="$stage/$1"
  sh "$tools/wine-prefix.sh" "$WINEPREFIX"
}
install_quietly() {
  "$wine" msiexec /i "$@" /qn || fail "msiexec /i $* /qn failed with status $?"
}

# The installed programs: exactly the files of the install tree TREE, with its bytes; the entry;
# the three shortcuts in the Start-menu folder START_MENU, to the programs in FOLDER.
check_installed() {
  folder=$1 start_menu=$2 tree=$3
  (cd "$tree" && find . -type f | sort) >"$stage/expected-files"
  (cd "$folder" && find . -type f | sort) >"$stage/installed-files"
  if ! cmp -s "$stage/expected-files" "$stage/installed-files"; then
    echo "the installed folder $folder does not hold the package's files:"
    diff "$stage/expected-files" "$stage/installed-files" || true
    exit 1
  fi
  while read -r file; do
    cmp -s "$tree/$file" "$folder/$file" || fail "$file was installed with other bytes"
  done <"$stage/expected-files"

  entries=$(uninstall_entries)
  [ "$(echo "$entries" | grep -c .)" -eq 1 ] || fail "not one uninstall entry: $entries"
  entry=$entries
  [ "$(registry_value "$entry" DisplayVersion)" = "$version" ] ||
    fail "the entry's version is $(registry_value "$entry" DisplayVersion), not $version"
  [ "$(registry_value "$entry" Publisher)" = "Velmora POS tester developers" ] ||
    fail "the entry's publisher is $(registry_value "$entry" Publisher)"
  # Windows computes the size itself; Wine shows the one the package gives.
  size=$(registry_value "$entry" EstimatedSize)
  size=$((size))
  [ "$size" -ne 0 ] || size=$(registry_value "$entry" Size)
  installed_size=$(du -sk --apparent-size "$folder" | cut -f1)
  if [ "$((size * 10))" -lt "$((installed_size * 9))" ] || [ "$((size * 10))" -gt "$((installed_size * 11))" ]; then
    fail "the entry gives $size KiB, the installed folder holds $installed_size KiB"
  fi
  product_code=${entry##*\\}
  case $(registry_value "$entry" UninstallString) in
    "MsiExec.exe /X$product_code") ;;
    *) fail "the entry removes with: $(registry_value "$entry" UninstallString)" ;;
  esac
  # The entry's icon, which Windows Installer keeps beside its own data of the product.
  icon=$(for root in HKCU\\Software\\Microsoft HKCR; do
    registry_value "$root\\Installer\\Products\\$(packed_code "$product_code")" ProductIcon
  done)
  [ -n "$icon" ] || fail "the entry has no icon"
  [ "$(head -c 4 "$(unix_path "$icon")" | od -An -tx1 | tr -d ' ')" = 00000100 ] ||
    fail "the entry's icon $icon is not an icon"

  for shortcut in "Velmora POS tester:velmora-pos-tester.exe" \
    "Velmora POS tester with simulator:velmora-pos-tester-with-simulator.exe" \
    "Card-reader simulator:cardreader-sim.exe"; do
    link="$start_menu/Velmora POS tester/${shortcut%%:*}.lnk"
    [ -f "$link" ] || fail "no shortcut $link"
    target=$(lnkinfo "$link" | sed -n 's/^\tLocal path\t*: //p')
    [ "$(realpath "$(unix_path "$target")")" = "$(realpath "$folder/${shortcut#*:}")" ] ||
      fail "the shortcut ${shortcut%%:*} points at $target, not at the installed ${shortcut#*:}"
  done
  [ "$(find "$start_menu/Velmora POS tester" -type f | wc -l)" -eq 3 ] ||
    fail "the Start-menu folder holds other files than the three shortcuts"
}

# Uninstalls with the command of the entry, quietly, and checks that no file, shortcut, folder or
# registry entry of the tool is left.
uninstall_and_check_nothing_left() {
  entry=$(uninstall_entries)
  product_code=${entry##*\\}
  "$wine" msiexec /x "$product_code" /qn || fail "msiexec /x $product_code /qn failed with status $?"
  "$(dirname "$wine")/wineserver" -w  # the registry reaches its files
  left=$(find "$WINEPREFIX/drive_c" -iname '*velmora*' -o -iname '*cardreader*' -o -iname "*$product_code*")
  [ -z "$left" ] || fail "the uninstall left: $left"
  left=$(grep -i -e velmora -e cardreader -e "$(packed_code "$product_code")" \
    -e "$(packed_code "$upgrade_code")" "$WINEPREFIX"/*.reg || true)
  [ -z "$left" ] || fail "the uninstall left registry entries: $left"
}

# A user, without administrator rights: per user, into the user's local programs folder. Newer
# packages replace older ones; an older one is refused.
new_prefix user
install_quietly "$older_msi"
folder=$(unix_path "$(windows_variable LOCALAPPDATA)\\Programs\\Velmora POS tester")
[ -f "$folder/only-in-0.9.0.txt" ] || fail "version 0.9.0 did not install into $folder"
install_quietly "$msi"
start_menu=$(unix_path "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
check_installed "$folder" "$start_menu" "$(tree_of "$stage/package")"
[ "$(registry_value 'HKCU\Software\Velmora POS tester' InstallFolder)" != "" ] ||
  fail "the per-user install wrote nothing into the user's registry"
if "$wine" msiexec /i "$older_msi" /qn; then
  fail "0.9.0 installed over $version"
fi
[ "$(registry_value "$(uninstall_entries)" DisplayVersion)" = "$version" ] ||
  fail "0.9.0, refused over $version, changed the entry"
replaced=$(uninstall_entries)
install_quietly "$rebuilt_msi"
[ "$(uninstall_entries)" != "$replaced" ] || fail "the rebuild of $version did not replace it"
check_installed "$folder" "$start_menu" "$(tree_of "$stage/rebuild")"
echo "per user: 0.9.0, then $version over it and a rebuild over that: one entry, this version's files, the shortcuts; not back"

[ "$(ss -Htln '( sport = :1024 )' | wc -l)" -eq 0 ] ||
  fail "port 1024 is taken on this machine: the start with the simulator cannot be tried"
"$wine" start "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Velmora POS tester\\Velmora POS tester with simulator.lnk"
first_press_then_close '#008000' "the Start menu's Velmora POS tester with simulator"
echo "the Start menu's window with the simulator: a green first sale, and nothing left running"

uninstall_and_check_nothing_left
echo "per user: the uninstall leaves nothing of the tool"

# An administrator, for every user of the PC: under Program Files, with the registry entries in
# the machine's registry. Windows puts the shortcuts into the Start menu of all users; Wine's
# installer always into the installing user's (its ProgramMenuFolder does not follow ALLUSERS).
new_prefix machine
install_quietly "$msi" ALLUSERS=1
check_installed "$(unix_path "$(windows_variable ProgramFiles)\\Velmora POS tester")" \
  "$(unix_path "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")" \
  "$(tree_of "$stage/package")"
[ ! -e "$(unix_path "$(windows_variable LOCALAPPDATA)\\Programs\\Velmora POS tester")" ] ||
  fail "the install for all users put files into the user's folder"
[ "$(registry_value 'HKLM\Software\Velmora POS tester' InstallFolder)" != "" ] ||
  fail "the install for all users wrote nothing into the machine's registry"
uninstall_and_check_nothing_left
echo "per machine: under Program Files, and the uninstall leaves nothing of the tool"
expect_no_desktop_entries
echo "no desktop entry or icon of the Start-menu entries reached the home folder"
