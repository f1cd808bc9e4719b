#!/usr/bin/env bash
# The real program on a private X server with a window manager (openbox), driven with xdotool
# as a person would. It is started with files named on its command line, one of them missing;
# a file is added through the Open dialog by typing its path; the run over the files with
# "覆盖原文件" checked asks for the password again (a typo does nothing), stops at the missing
# file (the finished file leaves the list), the missing entry is removed with Delete, and the
# run pressed again with Enter carries on: every file is encrypted exactly once, which fecrypt
# confirms by decrypting. A second start encrypts with "age 格式" clicked: the copy is an age
# file that fecrypt and the age command open. Leaves screenshots in the artefact folder: the
# window, the Open dialog, the confirmation dialog, the error box and the notice. Last, in the
# same window, a key is made in the key dialog, a file encrypted to it and decrypted again.
#   window_e2e.sh FILEENCRYPTOR FECRYPT ARTEFACT_DIR
set -euo pipefail

app=$1
fecrypt=$2
artefacts=$3
mkdir -p "$artefacts"

work=$(mktemp -d "${TMPDIR:-/tmp}/fe-e2e.XXXXXX")
xvfb_pid=""
wm_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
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

# Without a display the window cannot open: a plain message and exit status 1, not Qt's abort,
# that tells a display not given from one that cannot be reached.
for case in "|no display to show the window on" ":99.7|the display cannot be reached"; do
    display=${case%%|*} want=${case#*|}
    status=0
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" "$app" >"$work/nodisplay.log" 2>&1 ||
        status=$?
    [ "$status" -eq 1 ] || fail "without a display ($display) the exit status is $status"
    grep -q "$want" "$work/nodisplay.log" ||
        fail "display '$display': not '$want' but: $(cat "$work/nodisplay.log")"
done

# A server of our own on the first free display number.
. "$(dirname "$0")/../../../support/xvfb.sh"
start_xvfb "$work" || fail "Xvfb did not start"

# Waits (bounded) for a visible window whose title is exactly $1 and prints its id. Searched
# again and again rather than with --sync: a search gives up when a window it is looking at
# goes away meanwhile (the progress dialog closing as the notice opens), which a loaded
# machine makes likely.
wait_window() {
    local id end=$((SECONDS + 20))
    while [ "$SECONDS" -lt "$end" ]; do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# True while a visible window titled exactly $1 exists.
window_shown() {
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# A window manager, so that frames, focus and title bars are real.
openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || fail "openbox did not start"
    sleep 0.1
done

# Closes the box titled $1 with Return and waits until it is gone.
close_with_return() {
    local box
    box=$(wait_window "$1") || true
    [ -n "$box" ] || fail "no box titled $1"
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    xdotool key Return
    for _ in $(seq 50); do window_shown "$1" || break; sleep 0.1; done
    window_shown "$1" && fail "the box $1 did not close"
    return 0
}
# Answers the "确认密码" dialog with $1.
confirm_password() {
    local dialog
    dialog=$(wait_window "确认密码") || true
    [ -n "$dialog" ] || fail "no password confirmation"
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    xdotool type --delay 15 "$1"
    [ -n "${2:-}" ] && import -window root "$artefacts/$2" 2>/dev/null
    xdotool key Return
}
enc_size() { echo $((8 + ($1 + 15) / 16 * 16)); }

mkdir "$work/files" "$work/home"
a="$work/files/a.txt"
b="$work/files/b.txt"
missing="$work/files/missing.txt"
printf 'first file listed on the command line\n' >"$a"
printf 'second file, after the missing one\n' >"$b"
cp "$a" "$work/a.orig"
cp "$b" "$work/b.orig"
# A path too long for the list: the entry shows its end, the file's name.
deep="$work/files/$(printf 'a-folder-with-a-rather-long-name-%.0s' 1 2 3)"
mkdir "$deep"
long="$deep/the end of a long path.txt"
printf 'in a deep folder\n' >"$long"
cp "$long" "$work/long.orig"
plain="$work/files/plain sample.txt"
printf 'FileEncryptor end-to-end sample: %s\n' "$(seq 1 40 | tr '\n' ' ')" >"$plain"
cp "$plain" "$work/plain.orig"
password="e2e pass 1"

# From the files' folder, one name relative, in an English locale: the window stays Chinese.
(cd "$work/files" && HOME="$work/home" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8 exec "$app" a.txt \
    "$missing" "$b" "$long" >"$work/app.log" 2>&1) &
app_pid=$!

main=$(wait_window "蓝松晚钟文件加密器") || true
[ -n "$main" ] || fail "the main window did not appear"
sleep 0.5

# The window carries the program's own icon for the title bar and the task bar, in its sizes
# from 16 to 128 pixels (no icon theme has it here: the images built into the program). Qt's
# own stand-in is one 48-pixel image.
icons=$(xprop -id "$main" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
[[ "$icons" == *"Icon (16 x 16)"*"Icon (128 x 128)"* ]] || fail "the window's icon is not ours: $icons"

# The frame, not only the client area, is centred on the 1024 x 768 screen.
info=$(xwininfo -id "$main")
X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
WIDTH=$(sed -n 's/.*Width: *//p' <<<"$info")
HEIGHT=$(sed -n 's/.*Height: *//p' <<<"$info")
extents=$(xprop -id "$main" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
fx=$((X - left)) fy=$((Y - top)) fw=$((WIDTH + left + right)) fh=$((HEIGHT + top + bottom))
dx=$((fx + fw / 2 - 512)) dy=$((fy + fh / 2 - 384))
[ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] ||
    fail "frame $fw x $fh at $fx,$fy is not centred (client $WIDTH x $HEIGHT at $X,$Y)"

# "添加文件": Button1 at 88,232, 105 x 49. The Open dialog speaks Chinese ("打开").
xdotool mousemove --window "$main" 140 256 click 1
open=$(wait_window "打开") || true
[ -n "$open" ] || fail "the Open dialog did not appear (or not in Chinese)"
xdotool windowactivate --sync "$open" 2>/dev/null || true
sleep 0.3
import -window root "$artefacts/open-dialog.png" || true
xdotool type --delay 15 "$plain"
# Return may first close the name completer's list; press it again while the dialog stays,
# and only while it is still the active window: a busy machine can take seconds to close it,
# and a Return that reached the main window would press its focused "添加文件" and open a
# second dialog.
for _ in 1 2 3; do
    xdotool key Return
    for _ in $(seq 50); do window_shown "打开" || break; sleep 0.1; done
    window_shown "打开" || break
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$open" ] || sleep 2
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$open" ] || break
done
window_shown "打开" && fail "the Open dialog did not take the typed path"

# The password box, Edit1 at 158,189, 163 x 24; "覆盖原文件", CheckBox1 at 359,193.
xdotool mousemove --window "$main" 239 201 click 1
xdotool type --delay 15 "$password"
xdotool mousemove --window "$main" 370 201 click 1
sleep 0.3
import -window "$main" "$artefacts/window.png" || fail "no screenshot"

# "加密文件" (Button2 at 240,232) with a typo in the confirmation: a notice, nothing done.
xdotool mousemove --window "$main" 292 256 click 1
confirm_password "e2e pass 2" confirm-dialog.png
close_with_return "提示"
cmp -s "$a" "$work/a.orig" || fail "a mismatched confirmation changed a file"

# Again, confirmed: the run stops at the missing file.
xdotool mousemove --window "$main" 292 256 click 1
confirm_password "$password"
box=$(wait_window "错误") || true
[ -n "$box" ] || fail "no error box at the missing file"
sleep 0.3
import -window root "$artefacts/error-box.png" || true
close_with_return "错误"
[ "$(stat -c %s "$a")" -eq "$(enc_size "$(stat -c %s "$work/a.orig")")" ] || fail "a not encrypted"
cmp -s "$b" "$work/b.orig" || fail "b was touched after the error"

# The finished a.txt has left the list; the missing entry is first now: select it (its row at
# the top of ListBox1, 8,8) and remove it with Delete.
xdotool mousemove --window "$main" 100 18 click 1
xdotool key Delete
sleep 0.3
import -window "$main" "$artefacts/window-after-error.png" || true

# "加密文件" by keyboard: Tab from the list reaches Button1, then Button2; Enter presses it.
xdotool key Tab Tab Return
confirm_password "$password"
notice=$(wait_window "提示") || true
[ -n "$notice" ] || fail "no notice after encrypting"
sleep 0.3
import -window root "$artefacts/window-notice.png" || true
close_with_return "提示"

# Every file encrypted exactly once: fecrypt gives back the originals.
printf '%s\n' "$password" >"$work/password"
for f in a b plain long; do
    case $f in a) listed=$a ;; b) listed=$b ;; plain) listed=$plain ;; long) listed=$long ;; esac
    [ "$(stat -c %s "$listed")" -eq "$(enc_size "$(stat -c %s "$work/$f.orig")")" ] ||
        fail "$f is not encrypted exactly once"
    "$fecrypt" decrypt --quiet --password-file "$work/password" "$listed" || fail "fecrypt failed"
    cmp "$work/$f.orig" "$(dirname "$listed")/已解密-$(basename "$listed")" || fail "$f differs"
done
ls -A "$work/files" | grep -v -x -e 'a.txt' -e 'b.txt' -e 'plain sample.txt' -e '已解密-a.txt' \
    -e '已解密-b.txt' -e '已解密-plain sample.txt' -e "$(basename "$deep")" &&
    fail "stray files left beside the list"
ls -A "$deep" | grep -v -x -e 'the end of a long path.txt' -e '已解密-the end of a long path.txt' &&
    fail "stray files left in the deep folder"

kill -0 "$app_pid" 2>/dev/null || fail "FileEncryptor exited"

# A new start, with "age 格式" (CheckBox2 at 8,193, 92 x 17) clicked once: it starts
# unchecked, so the copy is an age file; fecrypt, and the age command where it is installed,
# open it.
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
for _ in $(seq 50); do window_shown "蓝松晚钟文件加密器" || break; sleep 0.1; done
mkdir "$work/age"
agefile="$work/age/age sample.txt"
printf 'FileEncryptor end-to-end sample in the age format: %s\n' "$(seq 1 40 | tr '\n' ' ')" \
    >"$agefile"
(cd "$work/age" && HOME="$work/home" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8 exec "$app" \
    "$agefile" >"$work/app.log" 2>&1) &
app_pid=$!
main=$(wait_window "蓝松晚钟文件加密器") || true
[ -n "$main" ] || fail "the main window did not appear again"
sleep 0.5
xdotool mousemove --window "$main" 239 201 click 1
xdotool type --delay 15 "$password"
xdotool mousemove --window "$main" 54 201 click 1
sleep 0.3
import -window "$main" "$artefacts/window-age.png" || true
xdotool mousemove --window "$main" 292 256 click 1
notice=$(wait_window "提示") || true
[ -n "$notice" ] || fail "no notice after encrypting to age"
close_with_return "提示"
aged="$work/age/已加密-age sample.txt.age"
head -c 22 "$aged" | cmp -s - <(printf 'age-encryption.org/v1\n') || fail "the copy is not an age file"
"$fecrypt" decrypt --quiet --password-file "$work/password" "$aged" || fail "fecrypt failed on the age file"
cmp "$agefile" "$work/age/已解密-已加密-age sample.txt" || fail "the age copy differs"
if command -v age >/dev/null && command -v python3 >/dev/null; then
    printf '%s\n' "$password" | python3 "$(dirname "$0")/../../../age/age_pty.py" -d \
        -o "$work/age/by-age.txt" "$aged" 2>"$work/age.log" || { cat "$work/age.log" >&2; fail "age failed"; }
    cmp "$agefile" "$work/age/by-age.txt" || fail "age gives another text"
else
    echo "e2e: the age command is not installed: the age file was checked with fecrypt only"
fi
kill -0 "$app_pid" 2>/dev/null || fail "FileEncryptor exited"

# Keys, in the same window: "密钥…" (Button4 at 505,240, 66 x 33) opens the key dialog, where
# the passphrase of a new key is typed twice and Enter makes it (keys.age in the settings
# folder, owner-only); the focus is then on "添加我的公钥", which Space presses; Esc closes the
# dialog. With "age 格式" still checked, "加密文件" encrypts to the key with no password; the
# copy, handed over by a second start, opens with "解密文件" under the key's passphrase, and the
# age command opens both keys.age and the copy.
keyfile="$work/age/key sample.txt"
printf 'FileEncryptor end-to-end sample for a key: %s\n' "$(seq 1 40 | tr '\n' ' ')" >"$keyfile"
keypass="e2e key pass"
xdotool mousemove --window "$main" 538 256 click 1
keys=$(wait_window "密钥") || true
[ -n "$keys" ] || fail "the key dialog did not appear"
xdotool windowactivate --sync "$keys" 2>/dev/null || true
sleep 0.3
xdotool type --delay 15 "$keypass"
xdotool key Tab
xdotool type --delay 15 "$keypass"
xdotool key Return
notice=$(wait_window "提示") || true
[ -n "$notice" ] || fail "no notice after making the key"
import -window root "$artefacts/key-made.png" || true
close_with_return "提示"
settings="$work/home/.config/FileEncryptor"
[ -f "$settings/keys.age" ] || fail "no keys.age in the settings folder"
[ "$(stat -c %a "$settings")" = 700 ] || fail "the settings folder is not owner-only"
xdotool windowactivate --sync "$keys" 2>/dev/null || true
xdotool key space
sleep 0.3
import -window root "$artefacts/key-dialog.png" || true
xdotool key Escape
for _ in $(seq 50); do window_shown "密钥" || break; sleep 0.1; done
window_shown "密钥" && fail "the key dialog did not close"
"$app" "$keyfile" >/dev/null 2>&1 || fail "the second start could not hand over its file"
sleep 0.5
xdotool mousemove --window "$main" 292 256 click 1
notice=$(wait_window "提示") || true
[ -n "$notice" ] || fail "no notice after encrypting to the key"
close_with_return "提示"
keyed="$work/age/已加密-key sample.txt.age"
head -c 32 "$keyed" | cmp -s - <(printf 'age-encryption.org/v1\n-> X25519 ') ||
    fail "the copy is not made for the key"
"$app" "$keyed" >/dev/null 2>&1 || fail "the second start could not hand over the copy"
sleep 0.5
xdotool mousemove --window "$main" 239 201 click 1
xdotool key ctrl+a BackSpace
xdotool type --delay 15 "$keypass"
xdotool mousemove --window "$main" 444 256 click 1
notice=$(wait_window "提示") || true
[ -n "$notice" ] || fail "no notice after decrypting with the key"
close_with_return "提示"
cmp "$keyfile" "$work/age/已解密-已加密-key sample.txt" || fail "the copy made for the key differs"
if command -v age >/dev/null && command -v python3 >/dev/null; then
    printf '%s\n' "$keypass" | python3 "$(dirname "$0")/../../../age/age_pty.py" -d \
        -i "$settings/keys.age" -o "$work/age/by-age-key.txt" "$keyed" 2>"$work/age.log" ||
        { cat "$work/age.log" >&2; fail "age -d -i keys.age failed"; }
    cmp "$keyfile" "$work/age/by-age-key.txt" || fail "age gives another text for the key's copy"
fi
kill -0 "$app_pid" 2>/dev/null || fail "FileEncryptor exited"
echo "e2e: passed"
