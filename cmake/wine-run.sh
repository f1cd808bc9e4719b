#!/usr/bin/env bash
# Runs a Windows program under Wine for the build and ctest (CMAKE_CROSSCOMPILING_EMULATOR).
#   FE_WINEPREFIX  the Wine prefix (default: wineprefix/ in the build folder of the program,
#                  the nearest folder above it that holds CMakeCache.txt)
# Wine's own messages are off (WINEDEBUG=-all) so that test output is the program's alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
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

# The prefix's wineserver, found by its working folder, which is named after the prefix's
# device and inode (server-DEV-INODE, wherever this Wine keeps it); nothing when none runs.
server_pid() {
    local name comm p
    [ -d "$WINEPREFIX" ] || return 0
    name=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
    for p in /proc/[0-9]*; do
        read -r comm 2>/dev/null <"$p/comm" || continue
        case $comm in wineserver*) ;; *) continue ;; esac
        if [ "$(basename "$(readlink "$p/cwd" 2>/dev/null)")" = "$name" ]; then
            echo "${p#/proc/}"
            return 0
        fi
    done
}

# Ends the Wine programs of this prefix that a server which ended left behind: they wait for
# it forever, and some hold the output pipe of the test that started them.
end_leftovers() {
    local p var
    local -a vars
    for p in /proc/[0-9]*; do
        [ "$p/exe" -ef "$wine" ] || [ "$p/exe" -ef "$wine-preloader" ] ||
            [ "$p/exe" -ef /usr/lib/wine/wine ] || [ "$p/exe" -ef /usr/lib/wine/wine-preloader ] ||
            continue
        mapfile -d '' vars 2>/dev/null <"$p/environ" || continue
        for var in "${vars[@]}"; do
            if [ "$var" = "WINEPREFIX=$WINEPREFIX" ]; then
                kill -KILL "${p#/proc/}" 2>/dev/null || true
                break
            fi
        done
    done
}

# One wineserver per prefix, kept for a minute after its last program so that each test does
# not pay Wine's start-up. When this call starts it, the prefix is warmed first with every
# output to /dev/null: the services Wine starts then would otherwise inherit the caller's
# output and hold ctest's pipe open long after the test ended.
# Wine 8.0's server can crash (SIGSEGV) when one program lists the handles of all processes
# (libgcrypt's entropy gathering does, in every program that makes random numbers) while
# another has just started with none: an unsigned loop runs past the end of the empty table.
# The more programs start at once, the more often. Every program connected to it then waits
# forever, so the program runs in a group of its own that is ended, failing the test, as soon
# as the server ends (run-group.sh); the next start makes a fresh server.
start_server() {
    if "$wineserver" -p60 </dev/null >/dev/null 2>&1 9>&-; then
        end_leftovers
        "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
    server=$(server_pid)
}
exec 9>"$WINEPREFIX.lock"
flock 9
start_server
# A stopped server (a debugger's, or SIGSTOP) would fail every test at once, the reruns too:
# it is ended, and a fresh one started.
if [ -n "$server" ] && [[ $(cat "/proc/$server/stat" 2>/dev/null) =~ \)\ [Tt]\  ]]; then
    kill -KILL "$server" 2>/dev/null || true
    for _ in $(seq 50); do [ -e "/proc/$server" ] || break; sleep 0.1; done
    start_server
fi
exec 9>&-
if [ -z "$server" ]; then
    exec "$here/run-group.sh" "$wine" "$@"
fi
exec "$here/run-group.sh" --watch "$server" "the Wine server of $WINEPREFIX" "$wine" "$@"
