#!/usr/bin/env bash
# The 64-bit (or 32-bit) installer under Wine: built with makensis from the program files given, then
#   1. shown on a private X server, when there is one: its first page must carry the Chinese
#      caption; a screenshot goes to the artefact folder;
#   2. installed silently for all users into a chosen folder, with the desktop shortcut and the
#      PATH entry: the files, the Start-menu, Send To and desktop shortcuts, the right-click
#      verb on every file (all selected files passed), the uninstall entry and the PATH entry
#      must be there, and the silent uninstaller must remove them all and give the PATH back;
#   3. installed silently for the current user alone, into the user's own programs folder,
#      everything under HKCU; uninstalled again without a trace, the user's PATH as it was:
#      once from a fresh profile, which has no Path value (none is left after), once with an
#      empty one and once with other folders on it (both kept as they were).
# The uninstall entry's EstimatedSize must be the installed files' size in KiB.
#   windows_installer_test.sh NSI VERSION FILEENCRYPTOR_EXE FECRYPT_EXE WORK_FOLDER [ARTEFACTS]
# FECRYPT_EXE "-": a build without fecrypt.exe, whose installer holds the window alone.
# scripts/windows32-check.sh runs it for the 32-bit installer in an i386 root, with:
#   FE_INSTALLER_ARCH  win64 (default) or win32
#   FE_WINE, FE_WINESERVER  Wine's loader and server (default the 64-bit ones here)
#   FE_INSTALLER_WINEPREFIX  a Wine prefix already started (default: a new one in WORK_FOLDER)
set -euo pipefail
nsi=$1 version=$2 window=$3 cli=$4 work=$5 artefacts=${6:-$5/artefacts}
arch=${FE_INSTALLER_ARCH:-win64}
wine=${FE_WINE:-/usr/lib/wine/wine64}
wineserver=${FE_WINESERVER:-/usr/lib/wine/wineserver}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$artefacts"
# The stage as the release script lays it out: the programs, the two DLLs and their notices.
programs=("$window")
files=(FileEncryptor.exe uninstall.exe libgcrypt-20.dll libgpg-error-0.dll THIRD-PARTY.txt
       COPYING.LIB.txt)
without=()
if [ "$cli" = - ]; then
    without=(-DNO_FECRYPT)
else
    programs+=("$cli")
    files+=(fecrypt.exe)
fi
"$(dirname "$0")/../../scripts/windows-stage.sh" "$arch" "$work/stage" "${programs[@]}"
setup_file="$work/FileEncryptor-$version-$arch-setup.exe"
makensis -V2 -INPUTCHARSET UTF8 "${without[@]}" -DVERSION="$version" -DARCH="$arch" \
    -DSTAGE="$work/stage" -DOUTFILE="$setup_file" "$nsi"

# A prefix of its own, made without a display: a silent install shows nothing.
export WINEPREFIX="${FE_INSTALLER_WINEPREFIX:-$work/wineprefix}" WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
xvfb_pid=""
cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

unix_path() { "$wine" winepath -u "$1" 2>/dev/null </dev/null; }
win_path() { "$wine" winepath -w "$1" 2>/dev/null </dev/null; }
# A folder the shell names (%APPDATA% and the like), as a Linux path.
shell_folder() { unix_path "$("$wine" cmd /c echo "%$1%" 2>/dev/null </dev/null | tr -d '\r')"; }
# The data of a value (VALUE "" for the default one; names in any case), or nothing. From an export of the key:
# reg query prints through the console's code page, which has no Chinese under Wine here.
reg_value() { # KEY VALUE
    rm -f "$work/value.reg"
    "$wine" reg export "$1" "$(win_path "$work/value.reg")" /y </dev/null >/dev/null 2>&1 || return 0
    python3 - "$work/value.reg" "$2" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-16").read().replace("\\\r\n", "").replace("\\\n", "")
unescape = lambda s: re.sub(r'\\(.)', r'\1', s)
section = 0
for line in text.splitlines():
    line = line.strip()
    if line.startswith("["):
        section += 1
        continue
    m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
    if section != 1 or not m or (m.group(1) != "@" and unescape(m.group(2)).lower() != sys.argv[2].lower()):
        continue
    if m.group(1) == "@" and sys.argv[2] != "":
        continue
    data = m.group(3)
    if data.startswith('"'):
        print(unescape(data[1:-1]))
    elif data.startswith("hex(2):"):
        print(bytes.fromhex(re.sub(r"[^0-9a-fA-F]", "", data[7:])).decode("utf-16-le").rstrip("\0"))
    elif data.startswith("dword:"):
        print(int(data[6:], 16))
PY
}
reg_exists() { "$wine" reg query "$1" </dev/null >/dev/null 2>&1; }
# Whether the key has the value, empty or not (reg_value prints nothing for either).
reg_has_value() { # KEY VALUE
    rm -f "$work/value.reg"
    "$wine" reg export "$1" "$(win_path "$work/value.reg")" /y </dev/null >/dev/null 2>&1 || return 1
    python3 - "$work/value.reg" "$2" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-16").read()
section = text.split("\n[", 2)[1] if "\n[" in text else ""
names = [m.lower() for m in re.findall(r'^"((?:[^"\\]|\\.)*)"=', section, re.M)]
sys.exit(0 if sys.argv[2].lower() in names else 1)
PY
}
setup=$(win_path "$setup_file")

# 1. The first page, in Chinese; not in a Wine session the caller keeps (it takes a session of
# its own with a display).
if [ -n "${FE_INSTALLER_WINEPREFIX:-}" ]; then
    echo "installer: in the caller's Wine session, the first page is not looked at"
elif command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    . "$(dirname "$0")/../support/xvfb.sh"
    if start_xvfb "$work"; then
        # The Chinese pages ask for "宋体", which Wine has not: AR PL UMing, a Song face, stands in.
        {
            printf '\xff\xfe'
            printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
                '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
                '"SimSun"="AR PL UMing CN"' '"宋体"="AR PL UMing CN"' '' | iconv -f UTF-8 -t UTF-16LE
        } >"$work/fonts.reg"
        "$wine" regedit /s "$(win_path "$work/fonts.reg")" </dev/null >/dev/null 2>&1 ||
            fail "regedit failed"
        # A Wine session started without a display shows no window: start a new one.
        "$wineserver" -k >/dev/null 2>&1 || true
        "$wineserver" -w
        "$wine" "$setup_file" </dev/null >/dev/null 2>&1 &
        page=$(timeout 120 xdotool search --sync --onlyvisible --name "^蓝松晚钟文件加密器 安装\$" \
            2>/dev/null | head -n1) || true
        [ -n "$page" ] || fail "no installer window captioned \"蓝松晚钟文件加密器 安装\""
        sleep 1
        import -window root "$artefacts/installer-first-page.png" 2>/dev/null || true
        "$wineserver" -k >/dev/null 2>&1 || true
        "$wineserver" -w
        unset DISPLAY
        echo "installer: first page in Chinese, screenshot in $artefacts"
    fi
else
    echo "installer: no Xvfb or xdotool, the first page is not looked at"
fi

appdata=$(shell_folder APPDATA)
sendto="$appdata/Microsoft/Windows/SendTo/蓝松晚钟文件加密器.lnk"
verb='Software\Classes\*\shell\FileEncryptor'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\FileEncryptor'
system_env='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'

check_installed() { # FOLDER(unix) ROOT(HKLM|HKCU) START_MENU(unix)
    local folder=$1 root=$2 menu=$3 file
    for file in "${files[@]}"; do
        [ -f "$folder/$file" ] || fail "$file was not installed in $folder"
    done
    cmp -s "$window" "$folder/FileEncryptor.exe" || fail "FileEncryptor.exe differs from the build"
    [ -f "$menu/蓝松晚钟文件加密器.lnk" ] || fail "no Start-menu shortcut in $menu"
    [ -f "$sendto" ] || fail "no Send To shortcut"
    reg_value "$root\\$uninstall_key" UninstallString | grep -q 'uninstall.exe' ||
        fail "no uninstall entry under $root"
    [ "$(reg_value "$root\\$verb" "")" = "用蓝松晚钟文件加密器打开" ] ||
        fail "no right-click entry under $root"
    [ "$(reg_value "$root\\$verb" MultiSelectModel)" = Player ] ||
        fail "the right-click entry does not take every selected file"
    [ "$(reg_value "$root\\$verb\\command" "")" = "\"$(win_path "$folder")\\FileEncryptor.exe\" \"%1\"" ] ||
        fail "the right-click entry's command does not pass the file"
    # Apps & features' size: every file of the folder (all of them ours), in KiB rounded up.
    local bytes=0 size
    for file in "$folder"/*; do
        bytes=$((bytes + $(stat -c %s "$file")))
    done
    size=$(reg_value "$root\\$uninstall_key" EstimatedSize)
    [ "$size" = $(((bytes + 1023) / 1024)) ] && [ "$size" -gt 1000 ] ||
        fail "EstimatedSize is '$size', the installed files take $bytes bytes"
}

check_removed() { # FOLDER(unix) ROOT START_MENU(unix)
    [ ! -e "$1" ] || fail "the program folder is still there: $(ls "$1")"
    [ ! -e "$3/蓝松晚钟文件加密器.lnk" ] || fail "the Start-menu shortcut is still there"
    [ ! -e "$sendto" ] || fail "the Send To shortcut is still there"
    ! reg_exists "$2\\$uninstall_key" || fail "the uninstall entry is still under $2"
    ! reg_exists "$2\\$verb" || fail "the right-click entry is still under $2"
}

uninstall() { # WINDOWS_FOLDER
    # The uninstaller copies itself to a temporary folder and runs from there: wait for the
    # wineserver, which outlives it, before looking.
    "$wine" "$1\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller exited with $?"
    "$wineserver" -w
}

# 2. For all users (Wine's user has administrator rights, so that is the default), with the
# desktop shortcut and the PATH entry. /D= must stand last and unquoted: Wine would quote a
# program argument with a space in it, so the command line goes through cmd as it stands.
target='C:\Program Files\蓝松 FE'
installed=$(unix_path "$target")
common_menu=$(shell_folder ProgramData)/Microsoft/Windows/Start\ Menu/Programs
public_desktop=$(shell_folder PUBLIC)/Desktop
path_before=$(reg_value "$system_env" Path)
"$wine" cmd /c "$setup /S /Desktop /Path /D=$target" </dev/null >/dev/null 2>&1 ||
    fail "the installer exited with $?"
"$wineserver" -w
check_installed "$installed" HKLM "$common_menu"
[ -f "$public_desktop/蓝松晚钟文件加密器.lnk" ] || fail "no desktop shortcut"
[ "$(reg_value "$system_env" Path)" = "$path_before;$target" ] ||
    fail "the system PATH is not '$path_before;$target': $(reg_value "$system_env" Path)"
uninstall "$target"
check_removed "$installed" HKLM "$common_menu"
[ ! -e "$public_desktop/蓝松晚钟文件加密器.lnk" ] || fail "the desktop shortcut is still there"
[ "$(reg_value "$system_env" Path)" = "$path_before" ] ||
    fail "the system PATH was not given back: $(reg_value "$system_env" Path)"
echo "installer: for all users installed, found, uninstalled"

# 3. For the current user, into the user's own programs folder (no /D=), with the PATH entry.
# The user's Path value before: none (a fresh profile has none), an empty one, other folders.
mine=$(shell_folder LOCALAPPDATA)/Programs/FileEncryptor
mine_win=$(win_path "$mine")
user_menu=$appdata/Microsoft/Windows/Start\ Menu/Programs
! reg_has_value 'HKCU\Environment' Path || fail "a fresh profile has a Path value under HKCU\Environment"
for before in none empty 'C:\tools;C:\more tools'; do
    case $before in
    none) expected=$mine_win ;;
    empty) expected=$mine_win
        "$wine" reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d '' /f </dev/null >/dev/null 2>&1 ||
            fail "could not set the user's PATH" ;;
    *) expected="$before;$mine_win"
        "$wine" reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$before" /f \
            </dev/null >/dev/null 2>&1 || fail "could not set the user's PATH" ;;
    esac
    "$wine" cmd /c "$setup /S /CurrentUser /Path" </dev/null >/dev/null 2>&1 ||
        fail "the installer for the current user exited with $?"
    "$wineserver" -w
    check_installed "$mine" HKCU "$user_menu"
    ! reg_exists "HKLM\\$uninstall_key" || fail "an install for the current user wrote under HKLM"
    [ "$(reg_value 'HKCU\Environment' Path)" = "$expected" ] ||
        fail "the user's PATH (before: $before): $(reg_value 'HKCU\Environment' Path)"
    uninstall "$mine_win"
    check_removed "$mine" HKCU "$user_menu"
    case $before in
    none) ! reg_has_value 'HKCU\Environment' Path ||
        fail "the uninstaller left a Path value the installer made: '$(reg_value 'HKCU\Environment' Path)'" ;;
    empty) reg_has_value 'HKCU\Environment' Path && [ -z "$(reg_value 'HKCU\Environment' Path)" ] ||
        fail "the user's empty Path value was not kept" ;;
    *) [ "$(reg_value 'HKCU\Environment' Path)" = "$before" ] ||
        fail "the user's PATH was not given back: $(reg_value 'HKCU\Environment' Path)" ;;
    esac
    echo "installer: for the current user (Path before: $before) installed, found, uninstalled"
done
