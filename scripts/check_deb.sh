#!/usr/bin/env bash
# Builds the Debian package from a release build and checks it as a user would meet it: its
# file list, lintian (no errors), and the programs, manual pages and completion unpacked from it.
# Usage: scripts/check_deb.sh [BUILD_DIR]   (default build-deb; needs scripts/deps.sh test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFE_BUILD_TESTS=OFF \
    -DFE_BUILD_BENCH=OFF >/dev/null
rm -f "$build"/fileencryptor_*.deb
cmake --build "$build" -j "$(nproc)" --target package
debs=("$build"/fileencryptor_*_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "expected one package, got: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "fileencryptor_${version}_$(dpkg --print-architecture).deb" ] ||
    { echo "unexpected package file name: $deb" >&2; exit 1; }

fail() { echo "package check: $*" >&2; exit 1; }

echo "-- contents of $deb"
listing=$(dpkg-deb -c "$deb")
echo "$listing"
for path in usr/bin/FileEncryptor usr/bin/fecrypt usr/share/applications/fileencryptor.desktop \
    usr/share/icons/hicolor/scalable/apps/fileencryptor.svg usr/share/man/man1/fecrypt.1.gz \
    usr/share/man/man1/FileEncryptor.1.gz usr/share/man/zh_CN/man1/fecrypt.1.gz \
    usr/share/man/zh_CN/man1/FileEncryptor.1.gz usr/share/locale/zh_CN/LC_MESSAGES/fecrypt.mo \
    usr/share/bash-completion/completions/fecrypt \
    usr/share/doc/fileencryptor/README.md usr/share/doc/fileencryptor/copyright \
    usr/share/doc/fileencryptor/changelog.gz usr/share/icons/hicolor/16x16/apps/fileencryptor.png \
    usr/share/icons/hicolor/48x48/apps/fileencryptor.png \
    usr/share/icons/hicolor/256x256/apps/fileencryptor.png \
    usr/share/kio/servicemenus/fileencryptor.desktop \
    usr/share/nemo/actions/fileencryptor.nemo_action; do
    grep -q " \./$path\$" <<<"$listing" || fail "missing /$path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6widgets6 libstdc++6 libgcrypt20 "fonts-arphic-uming | fonts-noto-cjk | fonts-wqy-zenhei" \
    qt6-translations-l10n; do
    grep -qF "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

echo "-- copyright: the licences of what the programs link"
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/fileencryptor/copyright)
for library in "Qt 6 (libqt6core6" "Libgcrypt (libgcrypt20)" "libattr (libattr1)" \
    "License: LGPL-2.1+" "License: LGPL-3"; do
    grep -qF "$library" <<<"$copyright" || fail "the copyright file does not name $library"
done

echo "-- lintian"
lintian --fail-on error --display-level '>=warning' "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
fecrypt=$work/root/usr/bin/fecrypt

echo "-- unpacked programs"
for program in FileEncryptor fecrypt; do
    ! ldd "$work/root/usr/bin/$program" | grep 'not found' || fail "$program lacks a library"
done
[ "$("$fecrypt" --version)" = "fecrypt $version" ] || fail "fecrypt --version: $("$fecrypt" --version)"
# 100,003 bytes: the last block is a partial one, so the zero fill is checked on the way back.
head -c 100003 /dev/urandom >"$work/plain.bin"
printf 'pass word 密码\n' >"$work/password"
"$fecrypt" encrypt --quiet --password-file "$work/password" "$work/plain.bin"
"$fecrypt" decrypt --quiet --password-file "$work/password" "$work/已加密-plain.bin"
[ "$(stat -c %s "$work/已加密-plain.bin")" -eq $((8 + 100016)) ] || fail "encrypted size"
cmp "$work/plain.bin" "$work/已解密-已加密-plain.bin" || fail "round trip differs"
# An age file through the package's libgcrypt, opened in place.
cp "$work/plain.bin" "$work/age.bin"
"$fecrypt" encrypt --quiet --format age --password-file "$work/password" --overwrite "$work/age.bin"
[ "$(head -c 21 "$work/age.bin")" = "age-encryption.org/v1" ] || fail "no age file written"
"$fecrypt" decrypt --quiet --password-file "$work/password" --overwrite "$work/age.bin"
cmp "$work/plain.bin" "$work/age.bin" || fail "age round trip differs"

echo "-- desktop entry and file-manager actions"
# desktop-file-validate exits 0 on the errors it calls "fatal in the future": its output decides.
entry="$work/root/usr/share/applications/fileencryptor.desktop"
desktop-file-validate "$entry" >"$work/validate.txt" 2>&1 || fail "the desktop entry does not validate"
! grep -E 'error|warning' "$work/validate.txt" || fail "the desktop entry does not validate cleanly"
# In the "Open with" menus of files and of folders, and the actions offered for both.
grep -qx 'MimeType=application/octet-stream;inode/directory;' "$entry" ||
    fail "the desktop entry is not offered for any file and folder"
grep -qx 'MimeType=all/allfiles;inode/directory;' \
    "$work/root/usr/share/kio/servicemenus/fileencryptor.desktop" || fail "Dolphin: not for folders"
grep -qx 'Extensions=any;' "$work/root/usr/share/nemo/actions/fileencryptor.nemo_action" ||
    fail "Nemo: not for folders"
# Dolphin's service menu (a KDE type of its own, which desktop-file-validate does not know) and
# Nemo's action: both list the selected files in the window.
for action in usr/share/kio/servicemenus/fileencryptor.desktop \
    usr/share/nemo/actions/fileencryptor.nemo_action; do
    grep -qx 'Name=用蓝松晚钟文件加密器打开' "$work/root/$action" || fail "$action: no Chinese name"
    grep -qx 'Exec=FileEncryptor %F' "$work/root/$action" || fail "$action: not FileEncryptor %F"
done
grep -qx 'X-KDE-ServiceTypes=KonqPopupMenu/Plugin' \
    "$work/root/usr/share/kio/servicemenus/fileencryptor.desktop" || fail "not a Dolphin service menu"
for size in 16 24 32 48 64 128 256; do
    identify "$work/root/usr/share/icons/hicolor/${size}x$size/apps/fileencryptor.png" |
        grep -q " PNG ${size}x$size " || fail "the ${size}-pixel icon is not a PNG of that size"
done

echo "-- manual pages"
for page in fecrypt FileEncryptor; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" \
        >"$work/$page.txt" 2>"$work/$page.err" || fail "man -l $page failed"
    [ ! -s "$work/$page.err" ] || { cat "$work/$page.err" >&2; fail "man -l $page warns"; }
    grep -q '^SYNOPSIS' "$work/$page.txt" || fail "$page page has no synopsis"
    # The Chinese page, as man shows it under a Chinese locale (its sections in Chinese).
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/zh_CN/man1/$page.1.gz" \
        >"$work/$page.zh.txt" 2>"$work/$page.zh.err" || fail "man -l zh_CN/$page failed"
    [ ! -s "$work/$page.zh.err" ] || { cat "$work/$page.zh.err" >&2; fail "man -l zh_CN/$page warns"; }
    grep -q '^概要' "$work/$page.zh.txt" || fail "the Chinese $page page has no 概要"
done

echo "-- fecrypt in Chinese, from the installed catalog"
zh=$(LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES= "$fecrypt" frob 2>&1 || true)
case $zh in "fecrypt：错误：未知的命令"*) ;; *) fail "fecrypt under LANG=zh_CN.UTF-8 said '$zh'" ;; esac

echo "-- bash completion"
got=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(fecrypt encrypt --key-size ""); COMP_CWORD=3
    COMP_LINE="fecrypt encrypt --key-size "; COMP_POINT=${#COMP_LINE}
    _fecrypt fecrypt "" --key-size
    echo "${COMPREPLY[*]}"' _ "$work/root/usr/share/bash-completion/completions/fecrypt")
[ "$got" = "128 192 256" ] || fail "completion of --key-size gave '$got'"
echo "-- package $deb is fine"
