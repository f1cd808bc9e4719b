#!/usr/bin/env bash
# Cross-builds the Windows programs and tests with mingw-w64 (64-bit in build-win64/, 32-bit in
# build-win32/) and runs the tests under Wine: the 64-bit ones always, the 32-bit ones where
# this machine can execute 32-bit code. Part of ./test; needs `scripts/deps.sh windows`.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Tests at once under Wine, whatever the cores: each start of a program is a chance for Wine
# 8.0's server to crash (see cmake/wine-run.sh), and the chance grows with the programs that
# start at once.
wine_jobs=$((jobs < 4 ? jobs : 4))
export CTEST_OUTPUT_ON_FAILURE=1
started=$(date +%s)

# Starts the prefix's wineserver and warms it, all output to /dev/null, before ctest: Wine
# creates a new prefix in 10-15 s, and the services it starts must not inherit ctest's pipes.
warm() {
    FE_WINEPREFIX="$PWD/$1/wineprefix" cmake/wine-run.sh cmd /c exit >/dev/null 2>&1
}

for arch in x86_64 i686; do
    dir=build-win64
    [ "$arch" = i686 ] && dir=build-win32
    echo "== Windows $arch: cross-build in $dir"
    # The Linux fecrypt of ./test's build checks what the window made under Wine.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" \
        -DFE_LINUX_FECRYPT="$PWD/build/src/cli/fecrypt" >/dev/null
    cmake --build "$dir" -j "$jobs"
done

# Every test of a build folder has a time limit: one without would wait for ever on a Wine
# server that died. Listing the tests also runs their discovery, under Wine.
check_time_limits() {
    ctest --test-dir "$1" --show-only=json-v1 >"$1/tests.json"
    python3 - "$1/tests.json" <<'PY'
import json, sys
tests = json.load(open(sys.argv[1]))["tests"]
bare = [t["name"] for t in tests
        if not any(p["name"] == "TIMEOUT" for p in t.get("properties", []))]
if not tests or bare:
    sys.exit("tests without a TIMEOUT: " + (", ".join(bare) or "no tests listed"))
PY
}

# The tests of one build folder under Wine. Now and then Wine fails to start a test program at
# all (no output, a failure within a few hundredths of a second) while its shared server is
# busy with the others, and its server may crash: the tests that needed it fail at once. A
# failed test runs once more, alone (on a fresh server where the old one died), and must pass
# then; the first failure stays in the log above.
run_tests() {
    warm "$1"
    # Listing the tests runs every test program under Wine; the server's crash (see above) can
    # end one of them there too, which fails the listing, not a test: a fresh server and the
    # listing again, at most three times.
    local tries=1
    until check_time_limits "$1"; do
        [ "$tries" -lt 3 ] || return 1
        tries=$((tries + 1))
        echo "== $2: the tests could not be listed; once more with a fresh Wine server"
        warm "$1"
    done
    if ! ctest --test-dir "$1" -j "$wine_jobs"; then
        echo "== $2: the failed tests once more, one at a time"
        ctest --test-dir "$1" --rerun-failed --output-on-failure
    fi
}

echo "== Windows x86_64: tests under Wine ($wine_jobs at a time)"
run_tests build-win64 "Windows x86_64"

# A 32-bit Windows program needs Wine's 32-bit loader (wine32, of the i386 architecture, which
# deps.sh leaves out) and a kernel that runs 32-bit code (often switched off here: "Exec
# format error"). Asked once, by running one small test program.
echo "== Windows i686: tests under Wine"
probe=build-win32/tests/stream/fe_stream_tests.exe
why=""
if [ ! -x /usr/lib/wine/wine ]; then
    why="Wine's 32-bit loader is not installed (package wine32, architecture i386)"
elif ! out=$(FE_WINEPREFIX="$PWD/build-win32/wineprefix" timeout 120 cmake/wine-run.sh \
             "$probe" --gtest_list_tests 2>&1); then
    why=$(printf '%s\n' "$out" | grep -v '^wine: configuration' | head -n 1)
    why="running a 32-bit test program failed: ${why:-no reason given}"
fi
if [ -z "$why" ]; then
    run_tests build-win32 "Windows i686"
else
    echo "SKIPPED: the 32-bit Windows tests did not run on this machine: $why." \
         "The 32-bit build itself succeeded."
fi
echo "== Windows part took $(($(date +%s) - started)) s"
