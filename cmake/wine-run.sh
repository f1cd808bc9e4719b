#!/usr/bin/env bash
# Runs a Windows program under Wine for the build and ctest (CMAKE_CROSSCOMPILING_EMULATOR).
#   FE_WINEPREFIX  the Wine prefix (default: wineprefix/ in the build folder of the program,
#                  the nearest folder above it that holds CMakeCache.txt)
# Wine's own messages are off (WINEDEBUG=-all) so that test output is the program's alone.
set -euo pipefail
wine=/usr/lib/wine/wine64 # /usr/bin/wine would pick the 32-bit loader
wineserver=/usr/lib/wine/wineserver
if [ -z "${FE_WINEPREFIX:-}" ]; then
    dir=$(cd "$(dirname "$1")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    [ "$dir" != / ] || dir=$(cd "$(dirname "$1")" && pwd)
    FE_WINEPREFIX="$dir/wineprefix"
fi
export WINEPREFIX="$FE_WINEPREFIX" WINEDEBUG=-all
# No window appears, and a prefix made without DISPLAY gets no display driver.
unset DISPLAY WAYLAND_DISPLAY

# One wineserver per prefix, kept for a minute after its last program so that each test does
# not pay Wine's start-up. When this call starts it, the prefix is warmed first with every
# output to /dev/null: the services Wine starts then would otherwise inherit the caller's
# output and hold ctest's pipe open long after the test ended.
exec 9>"$WINEPREFIX.lock"
flock 9
if "$wineserver" -p60 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
fi
exec 9>&-
exec "$wine" "$@"
