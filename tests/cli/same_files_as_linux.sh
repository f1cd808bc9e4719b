#!/usr/bin/env bash
# fecrypt.exe under Wine and the Linux fecrypt make the same bytes from the same password, key
# size and content, and each decrypts what the other made. The password file of the Windows
# side is as Notepad saves it (byte-order mark, CRLF).
#   usage: same_files_as_linux.sh WINE_RUN FECRYPT.exe LINUX_FECRYPT
set -euo pipefail
wine_run=$1
exe=$2
linux=$3

dir=$(mktemp -d "${TMPDIR:-/tmp}/fecrypt-same.XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Wine turns the command line into UTF-16 by the locale: a UTF-8 one, whatever the caller has.
win() { (cd "$dir/win" && LC_ALL=C.UTF-8 "$wine_run" "$exe" "$@"); }
lin() { (cd "$dir/lin" && "$linux" "$@"); }

mkdir "$dir/win" "$dir/lin"
printf '\xEF\xBB\xBF密码 Pässwörd 😀\r\n' >"$dir/win/pw"
printf '密码 Pässwörd 😀\n' >"$dir/lin/pw"
head -c 100001 /dev/urandom >"$dir/plain"

for bits in 128 192 256; do
    for side in win lin; do
        cp "$dir/plain" "$dir/$side/数据 $bits.bin"
    done
    out=$(win encrypt --key-size "$bits" --password-file pw "数据 $bits.bin")
    [ "$out" = "加密完成" ] || fail "fecrypt.exe said '$out' (as UTF-8 on a pipe)"
    lin encrypt --quiet --key-size "$bits" --password-file pw "数据 $bits.bin"
    cmp "$dir/win/已加密-数据 $bits.bin" "$dir/lin/已加密-数据 $bits.bin" ||
        fail "AES-$bits: fecrypt.exe and the Linux fecrypt made different files"

    # Each side decrypts the other's file, in place.
    cp "$dir/win/已加密-数据 $bits.bin" "$dir/lin/from-windows.bin"
    cp "$dir/lin/已加密-数据 $bits.bin" "$dir/win/from-linux.bin"
    lin decrypt --quiet --overwrite --key-size "$bits" --password-file pw from-windows.bin
    win decrypt --quiet --overwrite --key-size "$bits" --password-file pw from-linux.bin
    cmp "$dir/plain" "$dir/lin/from-windows.bin" || fail "AES-$bits: Linux cannot decrypt Windows' file"
    cmp "$dir/plain" "$dir/win/from-linux.bin" || fail "AES-$bits: Windows cannot decrypt Linux' file"
    rm "$dir/lin/from-windows.bin" "$dir/win/from-linux.bin"
done
echo "same files from fecrypt.exe and the Linux fecrypt for AES-128, -192 and -256"
