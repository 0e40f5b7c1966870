#!/bin/sh
# Usage: scripts/wine-prefix.sh PREFIX [DPI]
# Makes (or completes) a Wine prefix that looks to a program as Windows does where it matters
# to this tool: Tahoma is an installed system font. Wine draws its own dialogs with a Tahoma of
# its own but does not list it to programs, so without this Qt falls back to a far wider font.
# DPI sets the display's dots per inch, as Windows' display scaling does: 96 is 100 percent,
# 144 is 150 percent, 192 is 200 percent.
# Wine's menu builder stays off in the prefix, from its first start on: it would copy every
# Start-menu entry and icon that a program or an installer makes there into this machine's
# desktop menus (~/.local/share, ~/.config/menus).
set -eu
prefix=$1 dpi=${2:-96}
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
[ -f "$prefix/system.reg" ] || "$wine" wineboot --init
"$wine" reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d "" /f >/dev/null
fonts=$prefix/drive_c/windows/Fonts
if [ ! -f "$fonts/tahoma.ttf" ]; then
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
  key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
  "$wine" reg add "$key" /v "Tahoma (TrueType)" /d tahoma.ttf /f >/dev/null
  "$wine" reg add "$key" /v "Tahoma Bold (TrueType)" /d tahomabd.ttf /f >/dev/null
fi
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
"$(dirname "$wine")/wineserver" -w
