#!/bin/sh
# Usage: scripts/wine-prefix.sh PREFIX
# Makes (or completes) a Wine prefix that looks to a program as Windows does where it matters
# to this tool: Tahoma is an installed system font. Wine draws its own dialogs with a Tahoma of
# its own but does not list it to programs, so without this Qt falls back to a far wider font.
set -eu
prefix=$1
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -f "$prefix/system.reg" ] || "$wine" wineboot --init
fonts=$prefix/drive_c/windows/Fonts
if [ ! -f "$fonts/tahoma.ttf" ]; then
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
  key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
  "$wine" reg add "$key" /v "Tahoma (TrueType)" /d tahoma.ttf /f >/dev/null
  "$wine" reg add "$key" /v "Tahoma Bold (TrueType)" /d tahomabd.ttf /f >/dev/null
fi
"$(dirname "$wine")/wineserver" -w
