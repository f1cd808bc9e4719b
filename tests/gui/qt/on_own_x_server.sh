#!/usr/bin/env bash
# Runs a test program on an X server of its own, without a window manager, and stops the
# server after it: for what only a real display shows (which window is above which), where the
# offscreen platform keeps no stacking order.
#   on_own_x_server.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/fe-x11.XXXXXX")
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/../../support/xvfb.sh"
start_xvfb "$work" || { echo "on_own_x_server: Xvfb did not start" >&2; exit 1; }
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
status=0
"$@" || status=$?
exit "$status"
