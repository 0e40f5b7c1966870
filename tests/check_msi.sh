#!/bin/sh
# Usage: check_msi.sh BUILD_DIR STAGE VERSION
# Builds the Windows installer as the package step does, and an older version of it, and uses
# them as a Windows user and an administrator do, each in a new Wine prefix. A user: a quiet
# install of the older version, then of this one over it (one entry, this version's files and
# no other), the Start-menu shortcuts and the entry in Settings > Apps, the window with the
# simulator from its shortcut (a green first sale; closing the window ends every program), the
# simulator from its shortcut (its console stays open with the reason when port 1024 is taken),
# then maintenance from the package file (a second /i, a repair, /x) and removal by the product
# code, after each of which no file, shortcut or registry entry of the tool is left; then into a
# folder of the user's choice, an upgrade, repairs and the same maintenance, each finding that
# folder again. An administrator: an install for all users with the installer's interface, under
# Program Files, and the same maintenance, never told ALLUSERS again; then the same steps in a
# folder of one's choice. Nothing of it reaches this machine's desktop menus.
set -eu
build=$1 stage=$2 version=$3 console_screen=$4
wine=/usr/lib/wine/wine64
tools=$(cd "$(dirname "$0")/../scripts" && pwd)
. "$(dirname "$0")/window_outside.sh"
rm -rf "$stage"
mkdir -p "$stage"
cpack --config "$build/CPackConfig.cmake" -G External -B "$stage/package" >/dev/null
msi=$(echo "$stage"/package/*.msi)
(cd "$stage/package" && sha256sum --quiet -c "$(basename "$msi").sha256") ||
  { echo "the installer's SHA-256 file is missing or wrong"; exit 1; }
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
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8  # for a folder's Ü
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
use_scratch_home "$stage/home"
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true' EXIT

fail() {
  echo "$1"
  exit 1
}
unix_path() { "$wine" winepath -u "$1" | tr -d '\r'; }
# The program that the shortcut LINK starts.
shortcut_target() { lnkinfo "$1" | sed -n 's/^\tLocal path\t*: //p'; }
windows_variable() { "$wine" cmd /c echo "%$1%" | tr -d '\r'; }
# The value NAME of the registry key KEY, without its type. reg writes into a pipe in the
# prefix's OEM code page, 437 for the English locale a new prefix has.
# Wine's reg now and then fails a query of a key that is there while its server is busy with the
# installer's last writes; a value that is not there fails every one of a few tries.
registry_value() {
  for _ in 1 2 3 4 5; do
    query=$("$wine" reg query "$1" /v "$2" 2>/dev/null) && break
  done
  printf '%s\n' "$query" | iconv -f CP437 -t UTF-8 | tr -d '\r' |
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
# A new Wine prefix NAME, and its default folders: the user's and the machine's.
new_prefix() {
  export WINEPREFIX="$stage/$1"
  sh "$tools/wine-prefix.sh" "$WINEPREFIX"
  user_default=$(unix_path "$(windows_variable LOCALAPPDATA)\\Programs\\Velmora POS tester")
  machine_default=$(unix_path "$(windows_variable ProgramFiles)\\Velmora POS tester")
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
  location=$(registry_value "$entry" InstallLocation)
  [ -n "$location" ] && [ "$(realpath "$(unix_path "$location")")" = "$(realpath "$folder")" ] ||
    fail "the entry's InstallLocation is $location, not the installed folder $folder"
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
  sizes=$(identify -format '%w ' "$(unix_path "$icon")")
  [ "$sizes" = "16 32 48 256 " ] || fail "the entry's icon has images of $sizes px, not of 16, 32, 48 and 256"

  for shortcut in "Velmora POS tester:velmora-pos-tester.exe" \
    "Velmora POS tester with simulator:velmora-pos-tester-with-simulator.exe" \
    "Card-reader simulator:cardreader-sim.exe" "Velmora POS tester readme:readme.txt"; do
    link="$start_menu/Velmora POS tester/${shortcut%%:*}.lnk"
    [ -f "$link" ] || fail "no shortcut $link"
    target=$(shortcut_target "$link")
    [ "$(realpath "$(unix_path "$target")")" = "$(realpath "$folder/${shortcut#*:}")" ] ||
      fail "the shortcut ${shortcut%%:*} points at $target, not at the installed ${shortcut#*:}"
  done
  [ "$(find "$start_menu/Velmora POS tester" -type f | wc -l)" -eq 4 ] ||
    fail "the Start-menu folder holds other files than the four shortcuts"
}

# Uninstalls quietly with msiexec ARGS (default: the command of the entry, which removes by the
# product code), and checks that no file, shortcut, folder or registry entry of the tool is left.
uninstall_and_check_nothing_left() {
  entry=$(uninstall_entries)
  product_code=${entry##*\\}
  uninstall=$(registry_value "$entry" UninstallString)
  if [ $# -gt 0 ]; then
    "$wine" msiexec "$@" /qn || fail "msiexec $* /qn failed with status $?"
  else
    # shellcheck disable=SC2086 # the program and its arguments
    "$wine" $uninstall /qn || fail "$uninstall /qn failed with status $?"
  fi
  "$(dirname "$wine")/wineserver" -w  # the registry reaches its files
  left=$(find "$WINEPREFIX/drive_c" -iname '*velmora*' -o -iname '*cardreader*' -o -iname "*$product_code*")
  [ -z "$left" ] || fail "the uninstall left: $left"
  left=$(grep -i -e velmora -e cardreader -e "$(packed_code "$product_code")" \
    -e "$(packed_code "$upgrade_code")" "$WINEPREFIX"/*.reg || true)
  [ -z "$left" ] || fail "the uninstall left registry entries: $left"
}

# The install in FOLDER, made with msiexec ARGS, maintained from the package file without them, as
# deployment tools do: a second /i, a repair of a deleted program, and /x, each acting on that
# install and writing nothing into either scope's default folder; then installed again with ARGS
# and removed by the product code. Nothing of the tool is left after either removal.
maintain_from_the_package() {
  folder=$1
  shift
  tree=$(tree_of "$stage/package")
  expect_only_in() {
    check_installed "$folder" "$start_menu" "$tree"
    for default in "$user_default" "$machine_default"; do
      [ "$(realpath -m "$default")" = "$(realpath "$folder")" ] || [ ! -e "$default" ] ||
        fail "$1 of the install in $folder wrote into $default"
    done
  }
  install_quietly "$msi"
  expect_only_in "a second msiexec /i"
  rm "$folder/cardreader-sale.exe"
  "$wine" msiexec /i "$msi" REINSTALL=ALL REINSTALLMODE=omus /qn ||
    fail "the repair from the package file failed with status $?"
  expect_only_in "the repair from the package file"
  uninstall_and_check_nothing_left /x "$msi"
  install_quietly "$msi" "$@"
  expect_only_in "an install with $*"
  uninstall_and_check_nothing_left
}

# Installs 0.9.0 into the folder of one's choice CHOSEN, with ARGS (ALLUSERS=1: for all users),
# then this version over it without naming the folder or ARGS, repairs a deleted program, and
# uninstalls: the upgrade, the repair and the uninstall find CHOSEN again, none of them goes to
# the default folder DEFAULT, and nothing of the tool is left.
in_chosen_folder() {
  chosen=$1 default=$2
  shift 2
  chosen_folder=$(unix_path "$chosen")
  install_quietly "$older_msi" "$@" "INSTALLDIR=$chosen"
  [ -f "$chosen_folder/only-in-0.9.0.txt" ] || fail "version 0.9.0 did not install into $chosen"
  # The upgrade, not told ALLUSERS again: it stays in the install's scope.
  install_quietly "$msi"
  check_installed "$chosen_folder" "$start_menu" "$(tree_of "$stage/package")"
  [ ! -e "$default" ] || fail "the upgrade of the install in $chosen went to $default"
  case " $* " in
    *" ALLUSERS=1 "*) hive=HKLM ;;
    *) hive=HKCU ;;
  esac
  [ "$(registry_value "$hive\\Software\\Velmora POS tester" InstallFolder)" = "$chosen\\" ] ||
    fail "after the upgrade, $hive does not hold the install's folder $chosen"
  rm "$chosen_folder/cardreader-sale.exe"
  # The repair by the product code (Wine's msiexec has no /f with one; Windows takes both).
  entry=$(uninstall_entries)
  "$wine" msiexec /i "${entry##*\\}" REINSTALL=ALL REINSTALLMODE=omus /qn ||
    fail "the repair failed with status $?"
  check_installed "$chosen_folder" "$start_menu" "$(tree_of "$stage/package")"
  [ ! -e "$default" ] || fail "the repair of the install in $chosen went to $default"
  maintain_from_the_package "$chosen_folder" "$@" "INSTALLDIR=$chosen"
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

# The simulator's shortcut: the simulator on port 1024, in a console window of its own. Where the
# port is taken, that window shows why until a key is pressed (console_screen presses one and
# waits for the simulator to end).
shortcuts=$(windows_variable APPDATA)'\Microsoft\Windows\Start Menu\Programs\Velmora POS tester'
"$wine" start "$shortcuts\Card-reader simulator.lnk"
expect_listening 1024 "the Start menu's Card-reader simulator does not listen on port 1024"
"$wine" taskkill /f /im cardreader-sim.exe >/dev/null
"$wine" "$folder/cardreader-sim.exe" >/dev/null 2>&1 &
keep=$!
expect_listening 1024 "cardreader-sim.exe did not take port 1024"
"$wine" start "$shortcuts\Card-reader simulator.lnk"
"$wine" "$console_screen" wait cardreader-sim.exe "Press any key to close this window." \
  >"$stage/shortcut.out" || fail "$(cat "$stage/shortcut.out")"
tr -d '\n' <"$stage/shortcut.out" | grep -q 'cannot listen on 127.0.0.1:1024' ||
  fail "the Card-reader simulator's console, port 1024 taken, showed: $(cat "$stage/shortcut.out")"
"$wine" taskkill /f /im cardreader-sim.exe >/dev/null
wait "$keep" || true
keep=
echo "the Start menu's simulator: it listens; with port 1024 taken, its console stays with the reason until a key"

maintain_from_the_package "$folder"
echo "per user: a second /i, a repair and /x from the package file, and /x by the product code, each on the install, and nothing left"

# Into a folder of the user's choice, which the user's registry remembers.
in_chosen_folder 'C:\Tools Ü\Velmora POS tester' "$folder"
echo "per user into C:\\Tools Ü\\Velmora POS tester: 0.9.0, then $version over it, a repair of a deleted file, each in that folder, and the uninstall leaves nothing"

# An administrator, for every user of the PC: under Program Files, with the registry entries in
# the machine's registry. Windows puts the shortcuts into the Start menu of all users; Wine's
# installer always into the installing user's (its ProgramMenuFolder does not follow ALLUSERS).
# With the installer's interface (which has no dialog to answer), which decides the folders
# before the quiet part of the install does.
new_prefix machine
"$wine" msiexec /i "$msi" ALLUSERS=1 || fail "msiexec /i ALLUSERS=1 failed with status $?"
start_menu=$(unix_path "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
check_installed "$(unix_path "$(windows_variable ProgramFiles)\\Velmora POS tester")" "$start_menu" \
  "$(tree_of "$stage/package")"
[ ! -e "$(unix_path "$(windows_variable LOCALAPPDATA)\\Programs\\Velmora POS tester")" ] ||
  fail "the install for all users put files into the user's folder"
[ "$(registry_value 'HKLM\Software\Velmora POS tester' InstallFolder)" != "" ] ||
  fail "the install for all users wrote nothing into the machine's registry"
maintain_from_the_package "$(unix_path "$(windows_variable ProgramFiles)\\Velmora POS tester")" ALLUSERS=1
echo "per machine, with the interface: under Program Files; a second /i, a repair and /x from the package file, and /x by the product code, none told ALLUSERS, each on the install, and nothing left"

# An administrator's folder of choice, with blanks and letters beyond ASCII, which only the
# machine's registry remembers.
in_chosen_folder 'C:\Kasse Tools\Velmora Prüfung' \
  "$(unix_path "$(windows_variable ProgramFiles)\\Velmora POS tester")" ALLUSERS=1
echo "per machine into C:\\Kasse Tools\\Velmora Prüfung: 0.9.0, then $version over it, a repair of a deleted file, each in that folder, and the uninstall leaves nothing"
expect_no_desktop_entries
echo "no desktop entry or icon of the Start-menu entries reached the home folder"
