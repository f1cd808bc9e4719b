#!/usr/bin/env bash
# The 64-bit (or 32-bit) installer under Wine: built with makensis from the program files given, run
# silently into a chosen folder; the files, the Start-menu shortcut and the uninstall entry
# must be there. Then the uninstaller, also silent, must remove them all.
#   windows_installer_test.sh NSI VERSION FILEENCRYPTOR_EXE FECRYPT_EXE WORK_FOLDER
# FECRYPT_EXE "-": a build without fecrypt.exe, whose installer holds the window alone.
# scripts/windows32-check.sh runs it for the 32-bit installer in an i386 root, with:
#   FE_INSTALLER_ARCH  win64 (default) or win32
#   FE_WINE, FE_WINESERVER  Wine's loader and server (default the 64-bit ones here)
#   FE_INSTALLER_WINEPREFIX  a Wine prefix already started (default: a new one in WORK_FOLDER)
set -euo pipefail
nsi=$1 version=$2 window=$3 cli=$4 work=$5
arch=${FE_INSTALLER_ARCH:-win64}
wine=${FE_WINE:-/usr/lib/wine/wine64}
wineserver=${FE_WINESERVER:-/usr/lib/wine/wineserver}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work/stage"
cp "$window" "$work/stage/FileEncryptor.exe"
files=(FileEncryptor.exe uninstall.exe)
without=()
if [ "$cli" = - ]; then
    without=(-DNO_FECRYPT)
else
    cp "$cli" "$work/stage/fecrypt.exe"
    files+=(fecrypt.exe)
fi
makensis -V2 -INPUTCHARSET UTF8 "${without[@]}" -DVERSION="$version" -DARCH="$arch" \
    -DSTAGE="$work/stage" -DOUTFILE="$work/FileEncryptor-$version-$arch-setup.exe" "$nsi"

# A prefix of its own, made without a display: a silent install shows nothing.
export WINEPREFIX="${FE_INSTALLER_WINEPREFIX:-$work/wineprefix}" WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

drive="$WINEPREFIX/drive_c"
target='C:\Program Files\蓝松 FE'
installed="$drive/Program Files/蓝松 FE"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/蓝松晚钟文件加密器.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\FileEncryptor'

# /D= must stand last and unquoted: Wine would quote a program argument with a space in it, so
# the command line goes through cmd as it stands.
setup=$("$wine" winepath -w "$work/FileEncryptor-$version-$arch-setup.exe" 2>/dev/null </dev/null)
"$wine" cmd /c "$setup /S /D=$target" </dev/null >/dev/null 2>&1 ||
    fail "the installer exited with $?"
"$wineserver" -w
for file in "${files[@]}"; do
    [ -f "$installed/$file" ] || fail "$file was not installed"
done
cmp -s "$window" "$installed/FileEncryptor.exe" || fail "FileEncryptor.exe differs from the build"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
"$wine" reg query "$key" /v UninstallString </dev/null 2>/dev/null | grep -q 'uninstall.exe' ||
    fail "no uninstall entry in the registry"

# The uninstaller copies itself to a temporary folder and runs from there: wait for the
# wineserver, which outlives it, before looking.
"$wine" "$target\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller exited with $?"
"$wineserver" -w
[ ! -e "$installed" ] || fail "the program folder is still there: $(ls "$installed")"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
if "$wine" reg query "$key" </dev/null >/dev/null 2>&1; then
    fail "the uninstall entry is still in the registry"
fi
echo "installer: installed, found, uninstalled"
