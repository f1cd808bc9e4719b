#!/usr/bin/env bash
# The real program on a private X server, driven with xdotool as a person would: add a file
# through the Open dialog by typing its path, type a password, press "加密文件", dismiss the
# notice, then check the prefixed copy on disk and decrypt it with fecrypt to compare.
# Leaves screenshots of the window in the artefact folder.
#   window_e2e.sh FILEENCRYPTOR FECRYPT ARTEFACT_DIR
set -euo pipefail

app=$1
fecrypt=$2
artefacts=$3
mkdir -p "$artefacts"

work=$(mktemp -d "${TMPDIR:-/tmp}/fe-e2e.XXXXXX")
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "e2e: $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$artefacts/failure.png" 2>/dev/null || true
    [ -f "$work/app.log" ] && sed 's/^/FileEncryptor: /' "$work/app.log" >&2
    exit 1
}

# A server of our own on the first free display number.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display number"
export DISPLAY=":$(head -n1 "$work/display")"

# Waits (bounded) for a visible window whose title is exactly $1 and prints its id.
wait_window() {
    timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}
# True while a visible window titled exactly $1 exists.
window_shown() {
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

mkdir "$work/files" "$work/home"
plain="$work/files/plain sample.txt"
printf 'FileEncryptor end-to-end sample: %s\n' "$(seq 1 40 | tr '\n' ' ')" >"$plain"
password="e2e pass 1"

HOME="$work/home" QT_QPA_PLATFORM=xcb "$app" >"$work/app.log" 2>&1 &
app_pid=$!

main=$(wait_window "蓝松晚钟文件加密器") || true
[ -n "$main" ] || fail "the main window did not appear"

# "添加文件": Button1 at 88,232, 105 x 49.
xdotool mousemove --window "$main" 140 256 click 1
open=$(wait_window "Open") || true
[ -n "$open" ] || fail "the Open dialog did not appear"
xdotool windowfocus --sync "$open" 2>/dev/null || true
xdotool type --delay 15 "$plain"
# Return may first close the name completer's list; press it again while the dialog stays.
for _ in 1 2 3; do
    xdotool key Return
    for _ in $(seq 20); do window_shown "Open" || break; sleep 0.1; done
    window_shown "Open" || break
done
window_shown "Open" && fail "the Open dialog did not take the typed path"

# The password box, Edit1 at 158,189, 163 x 24.
xdotool mousemove --window "$main" 239 201 click 1
xdotool type --delay 15 "$password"
sleep 0.3
import -window "$main" "$artefacts/window.png" || fail "no screenshot"

# "加密文件": Button2 at 240,232, 105 x 49; then the notice.
xdotool mousemove --window "$main" 292 256 click 1
notice=$(wait_window "提示") || true
[ -n "$notice" ] || fail "no notice after encrypting"
import -window root "$artefacts/window-notice.png" || true
xdotool windowfocus --sync "$notice" 2>/dev/null || true
xdotool key Return
for _ in $(seq 50); do window_shown "提示" || break; sleep 0.1; done
window_shown "提示" && fail "the notice did not close"

encrypted="$work/files/已加密-plain sample.txt"
[ -f "$encrypted" ] || fail "no encrypted copy"
cmp -s "$plain" "$encrypted" && fail "the copy is not encrypted"
size=$(stat -c %s "$plain")
[ "$(stat -c %s "$encrypted")" -eq $((8 + (size + 15) / 16 * 16)) ] || fail "encrypted size"
printf '%s\n' "$password" >"$work/password"
"$fecrypt" decrypt --quiet --password-file "$work/password" "$encrypted" || fail "fecrypt failed"
cmp "$plain" "$work/files/已解密-已加密-plain sample.txt" || fail "decrypted copy differs"
ls -A "$work/files" | grep -v -x -e 'plain sample.txt' -e '已加密-plain sample.txt' \
    -e '已解密-已加密-plain sample.txt' && fail "stray files left beside the list"

kill -0 "$app_pid" 2>/dev/null || fail "FileEncryptor exited"
echo "e2e: passed"
