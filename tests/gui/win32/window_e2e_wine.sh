#!/usr/bin/env bash
# FileEncryptor.exe under Wine on a private X server, driven with xdotool as a person would:
# the window found by its caption, a file added through the Open dialog by typing its path, a
# password typed, "加密文件" pressed, the notice dismissed; then the prefixed copy is decrypted
# with the Linux fecrypt and compared; a second file, with "age 格式" clicked, becomes an age
# file that the Linux fecrypt opens; last a key is made in the key dialog, a third file
# encrypted to it and decrypted again. Leaves screenshots in the artefact folder.
# There is no window manager: the X windows of Wine's top-level windows are their client
# areas, placed where Windows would place them, and are found by their names.
#   window_e2e_wine.sh FILEENCRYPTOR_EXE FECRYPT ARTEFACT_DIR WINE_PREFIX
set -euo pipefail

app=$(realpath "$1")
fecrypt=$(realpath "$2")
artefacts=$3
prefix=$(realpath -m "$4") # Wine wants it absolute
mkdir -p "$artefacts"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$prefix" WINEDEBUG=-all LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY

work=$(mktemp -d "${TMPDIR:-/tmp}/fe-e2e-wine.XXXXXX")
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    "$wineserver" -k >/dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "e2e (Wine): $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$artefacts/win32-failure.png" 2>/dev/null || true
    exit 1
}

exec 9>"$prefix.lock"
flock 9

. "$(dirname "$0")/../../support/xvfb.sh"
start_xvfb "$work" || fail "Xvfb did not start"

# The prefix (made on first use, 10-15 s) with "宋体" and "SimSun" rendered in AR PL UMing, a
# Song face; Wine has neither.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
{
    printf '\xff\xfe'
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
        '"SimSun"="AR PL UMing CN"' '"宋体"="AR PL UMing CN"' '' | iconv -f UTF-8 -t UTF-16LE
} >"$work/fonts.reg"
"$wine" regedit /s "$("$wine" winepath -w "$work/fonts.reg" 2>/dev/null </dev/null)" \
    </dev/null >/dev/null 2>&1 || fail "regedit failed"

# Searched again and again rather than with --sync, which gives up when a window it looks at
# goes away meanwhile (a progress dialog closing as the notice opens).
wait_window() {
    local id end=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$end" ]; do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
window_shown() {
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}
# Adds the file $1 through the Open dialog ("添加文件": Button1 at 88,232, 105 x 49), its
# path typed.
add_file() {
    xdotool mousemove --window "$main" 140 256 click 1
    open=$(wait_window "Open") || true
    [ -n "$open" ] || fail "the Open dialog did not appear for $1"
    xdotool windowfocus --sync "$open" 2>/dev/null || true
    xdotool type --delay 15 "$("$wine" winepath -w "$1" 2>/dev/null </dev/null)"
    xdotool key Return
    for _ in $(seq 50); do window_shown "Open" || break; sleep 0.1; done
    window_shown "Open" && fail "the Open dialog did not take $1"
    return 0
}
# Closes the notice that follows $1 with Return, a screenshot of it first as $2 if given.
close_notice() {
    notice=$(wait_window "提示") || true
    [ -n "$notice" ] || fail "no notice after $1"
    [ -n "${2:-}" ] && { import -window root "$artefacts/$2" || true; }
    xdotool windowfocus --sync "$notice" 2>/dev/null || true
    xdotool key Return
    for _ in $(seq 50); do window_shown "提示" || break; sleep 0.1; done
    window_shown "提示" && fail "the notice after $1 did not close"
    return 0
}

# The prefix is kept between runs: a key made by an earlier run is not this run's.
rm -rf "$prefix"/drive_c/users/*/AppData/Roaming/FileEncryptor

mkdir "$work/files"
plain="$work/files/plain sample.txt"
printf 'FileEncryptor end-to-end sample under Wine: %s\n' "$(seq 1 40 | tr '\n' ' ')" >"$plain"
password="e2e pass 1"

"$wine" "$app" </dev/null >"$work/app.log" 2>&1 &
app_pid=$!

main=$(wait_window "蓝松晚钟文件加密器") || true
[ -n "$main" ] || fail "the main window did not appear"
read -r width height < <(xdotool getwindowgeometry --shell "$main" |
    awk -F= '/^WIDTH/{w=$2} /^HEIGHT/{h=$2} END{print w, h}')
[ "$width" = 579 ] && [ "$height" = 367 ] || fail "client area ${width}x$height, not 579x367"

add_file "$plain"

# The password box, Edit1 at 158,189, 163 x 24.
xdotool mousemove --window "$main" 239 201 click 1
xdotool type --delay 15 "$password"
sleep 0.5
import -window root "$artefacts/win32-window.png" || fail "no screenshot"

# "加密文件": Button2 at 240,232, 105 x 49; then the notice.
xdotool mousemove --window "$main" 292 256 click 1
close_notice "encrypting" win32-notice.png

encrypted="$work/files/已加密-plain sample.txt"
[ -f "$encrypted" ] || fail "no encrypted copy"
cmp -s "$plain" "$encrypted" && fail "the copy is not encrypted"
printf '%s\n' "$password" >"$work/password"
"$fecrypt" decrypt --quiet --password-file "$work/password" "$encrypted" || fail "fecrypt failed"
cmp "$plain" "$work/files/已解密-已加密-plain sample.txt" || fail "decrypted copy differs"

kill -0 "$app_pid" 2>/dev/null || fail "FileEncryptor.exe exited"

# "age 格式" (CheckBox2 at 8,193, 92 x 17), unchecked until this click, and a second file
# through the Open dialog: its copy is an age file.
agefile="$work/files/age sample.txt"
printf 'FileEncryptor end-to-end sample under Wine, age format: %s\n' "$(seq 1 40 | tr '\n' ' ')" \
    >"$agefile"
add_file "$agefile"
xdotool mousemove --window "$main" 54 201 click 1
sleep 0.5
import -window root "$artefacts/win32-window-age.png" || true
xdotool mousemove --window "$main" 292 256 click 1
close_notice "encrypting to age"
aged="$work/files/已加密-age sample.txt.age"
head -c 22 "$aged" | cmp -s - <(printf 'age-encryption.org/v1\n') || fail "the copy is not an age file"
"$fecrypt" decrypt --quiet --password-file "$work/password" "$aged" || fail "fecrypt failed on the age file"
cmp "$agefile" "$work/files/已解密-已加密-age sample.txt" || fail "the age copy differs"
kill -0 "$app_pid" 2>/dev/null || fail "FileEncryptor.exe exited"

# Keys: "密钥…" (Button4 at 505,240, 66 x 33) opens the key dialog; the passphrase of a new
# key typed twice and Enter make keys.age in %APPDATA%\FileEncryptor; the focus is then on
# "添加我的公钥", which Space presses; Esc closes the dialog. With "age 格式" still checked,
# "加密文件" encrypts a third file to the key with no password, and "解密文件" opens the copy
# under the key's passphrase; the Linux age opens it with keys.age.
keyfile="$work/files/key sample.txt"
printf 'FileEncryptor end-to-end sample under Wine, for a key: %s\n' "$(seq 1 40 | tr '\n' ' ')" \
    >"$keyfile"
keypass="e2e key pass"
xdotool mousemove --window "$main" 538 256 click 1
keys=$(wait_window "密钥") || true
[ -n "$keys" ] || fail "the key dialog did not appear"
xdotool windowfocus --sync "$keys" 2>/dev/null || true
sleep 0.3
xdotool type --delay 15 "$keypass"
xdotool key Tab
xdotool type --delay 15 "$keypass"
xdotool key Return
close_notice "making the key"
xdotool windowfocus --sync "$keys" 2>/dev/null || true
xdotool key space
sleep 0.3
import -window root "$artefacts/win32-key-dialog.png" || true
xdotool key Escape
for _ in $(seq 50); do window_shown "密钥" || break; sleep 0.1; done
window_shown "密钥" && fail "the key dialog did not close"
settings=$(ls -d "$prefix"/drive_c/users/*/AppData/Roaming/FileEncryptor 2>/dev/null | head -n1)
[ -f "$settings/keys.age" ] || fail "no keys.age in %APPDATA%\\FileEncryptor"
add_file "$keyfile"
xdotool mousemove --window "$main" 292 256 click 1
close_notice "encrypting to the key"
keyed="$work/files/已加密-key sample.txt.age"
head -c 32 "$keyed" | cmp -s - <(printf 'age-encryption.org/v1\n-> X25519 ') ||
    fail "the copy is not made for the key"
# Typed into the Open dialog by xdotool, Chinese characters may be lost: an ASCII name.
cp "$keyed" "$work/files/keyed.age"
add_file "$work/files/keyed.age"
xdotool mousemove --window "$main" 239 201 click 1
xdotool key End
xdotool key --repeat 20 BackSpace
xdotool type --delay 15 "$keypass"
xdotool mousemove --window "$main" 444 256 click 1
close_notice "decrypting with the key"
cmp "$keyfile" "$work/files/已解密-keyed" || fail "the copy made for the key differs"
if command -v age >/dev/null && command -v python3 >/dev/null; then
    printf '%s\n' "$keypass" | python3 "$(dirname "$0")/../../age/age_pty.py" -d \
        -i "$settings/keys.age" -o "$work/by-age-key.txt" "$keyed" 2>"$work/age.log" ||
        { cat "$work/age.log" >&2; fail "age -d -i keys.age failed"; }
    cmp "$keyfile" "$work/by-age-key.txt" || fail "age gives another text for the key's copy"
fi
kill -0 "$app_pid" 2>/dev/null || fail "FileEncryptor.exe exited"
echo "e2e (Wine): passed"
