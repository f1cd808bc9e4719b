#!/usr/bin/env bash
# Runs a Windows program that makes windows under Wine, on a private Xvfb display and in a
# Wine prefix of its own (a prefix first used without a display keeps no display driver).
#   wine-gui-run.sh PREFIX PROGRAM [ARGUMENTS...]
# Wine's own messages are off (WINEDEBUG=-all); the prefix's wineserver is stopped at the end,
# so that nothing holds the caller's output open.
set -euo pipefail
prefix=$1
shift
wine=/usr/lib/wine/wine64 # /usr/bin/wine would pick the 32-bit loader
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$prefix" WINEDEBUG=-all LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY

exec 9>"$prefix.lock"
flock 9
# Only the first run makes the prefix (10-15 s); later ones find it.
# The window asks for "宋体" (SimSun), which Wine does not have: without a replacement it
# falls back to a face without CJK glyphs. AR PL UMing (fonts-arphic-uming) is a Song face too.
reg="$prefix.fonts.reg"
{
    printf '\xff\xfe'
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
        '"SimSun"="AR PL UMing CN"' '"宋体"="AR PL UMing CN"' '' | iconv -f UTF-8 -t UTF-16LE
} >"$reg"
export FE_WINE="$wine" FE_WINESERVER="$wineserver" FE_FONTS_REG="$reg"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
    "$FE_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
    "$FE_WINE" regedit /s "$("$FE_WINE" winepath -w "$FE_FONTS_REG" 2>/dev/null </dev/null)" \
        </dev/null >/dev/null 2>&1 || true
    status=0
    "$FE_WINE" "$@" || status=$?
    "$FE_WINESERVER" -k >/dev/null 2>&1 || true
    exit $status' wine-gui-run "$@" 2>&1
