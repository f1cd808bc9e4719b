#!/usr/bin/env bash
# Release check of the 32-bit Windows programs, which ./test cannot run where the kernel runs
# no 32-bit code: an i386 Debian 12 root with Wine (wine, wine32), run through qemu-i386-static
# registered with binfmt_misc (flag F) where the kernel itself cannot run it, and with an
# emulated CPU that offers no VAES (qemu 7.2 computes it wrongly). In it, one Wine session
# runs the 32-bit fecrypt.exe through same_files_as_linux.sh (files byte-identical with the
# Linux build's both ways, every key size) and the 32-bit installer silently in and out.
# Tens of minutes: not part of ./test. Needs root (debootstrap, chroot, mounts).
#   FE_I386_ROOT  the i386 root, kept between runs (default /var/cache/fileencryptor/i386-wine)
#   FE_MIRROR     the Debian mirror for the root (default: the first one apt uses here)
#   FE_FORCE_EMULATION=1  go through qemu even where the kernel runs 32-bit programs itself
#                 (a binfmt_misc entry takes precedence over the kernel's own ELF loader)
# Every mount and the binfmt_misc entry it makes are undone on every exit path.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

[ "$(id -u)" -eq 0 ] || { echo "windows32-check.sh: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
scripts/deps.sh windows package i386
pkgs=(debootstrap qemu-user-static)
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
done

root=${FE_I386_ROOT:-/var/cache/fileencryptor/i386-wine}
mirror=${FE_MIRROR:-}
if [ -z "$mirror" ]; then
    mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
                 grep -v security | head -n 1 || true)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 !~ /security/ { print $2; exit }' \
                                     /etc/apt/sources.list 2>/dev/null || true)
fi
[ -n "$mirror" ] || { echo "windows32-check.sh: no Debian mirror found; set FE_MIRROR" >&2; exit 2; }
export QEMU_CPU=max,-vaes # read by qemu-i386-static wherever binfmt_misc starts it
work=$PWD/build-win32-check

# --- undoing what this run set up, in reverse order, whatever the exit path ---------------
mounts=()    # mount points, in the order made
binfmt_entry=""
binfmt_mounted=0
wine_root=""
cleanup() {
    local rc=$?
    set +e
    if [ -n "$wine_root" ]; then
        chroot "$wine_root" /usr/bin/env WINEPREFIX="$work/wineprefix" /usr/bin/wineserver -k \
            >/dev/null 2>&1
    fi
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}"
    done
    [ -n "$binfmt_entry" ] && echo -1 >"/proc/sys/fs/binfmt_misc/$binfmt_entry"
    [ "$binfmt_mounted" = 1 ] && umount /proc/sys/fs/binfmt_misc
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mount_in() { # mount_in ROOT WHAT [mount options...]: mounts onto ROOT/WHAT
    local target=$1$2
    shift 2
    mkdir -p "$target"
    mount "$@" "$target"
    mounts+=("$target")
    mount --make-rslave "$target" 2>/dev/null || true
}
mount_system() { # what apt and Wine need of the system: /proc, /dev (with /dev/shm, /dev/pts)
    mount_in "$1" /proc -t proc proc
    mount_in "$1" /dev --rbind /dev
}
unmount_all() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount -R "${mounts[i]}"
    done
    mounts=()
}
mounted_under() { findmnt -rn -o TARGET | grep -q "^$1\(/\|$\)"; }

# Runs 32-bit programs: the kernel itself, or qemu-i386-static through binfmt_misc.
can_run() { chroot "$1" /bin/true 2>/dev/null; }
need_emulation() {
    [ "${FE_FORCE_EMULATION:-0}" != 1 ] && can_run "$1" && return 0
    echo "== binfmt_misc: qemu-i386-static for i386 programs (flag F), for this run only"
    if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        binfmt_mounted=1
    fi
    local name=fileencryptor-i386
    [ -e "/proc/sys/fs/binfmt_misc/$name" ] && echo -1 >"/proc/sys/fs/binfmt_misc/$name"
    binfmt_entry=$name
    echo ":$name:M::"'\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'":"'\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'":/usr/bin/qemu-i386-static:F" \
        >/proc/sys/fs/binfmt_misc/register
    can_run "$1" || { echo "windows32-check.sh: i386 programs do not run even through qemu" >&2; exit 1; }
}

# --- the root: built once, then reused ------------------------------------------------------
if [ ! -f "$root/.complete" ]; then
    new=$root.new
    if [ -e "$new" ]; then
        mounted_under "$new" && { echo "windows32-check.sh: $new still has mounts" >&2; exit 1; }
        rm -rf --one-file-system "$new"
    fi
    mkdir -p "$(dirname "$root")"
    echo "== i386 root: debootstrap (first stage) from $mirror"
    debootstrap --foreign --arch=i386 --variant=minbase bookworm "$new" "$mirror"
    need_emulation "$new"
    echo "== i386 root: second stage"
    chroot "$new" /debootstrap/debootstrap --second-stage
    printf 'deb %s bookworm main\ndeb %s bookworm-updates main\n' "$mirror" "$mirror" \
        >"$new/etc/apt/sources.list"
    echo "== i386 root: wine, wine32"
    mount_system "$new"
    chroot "$new" apt-get update -qq
    chroot "$new" /usr/bin/env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends wine wine32
    chroot "$new" apt-get clean
    unmount_all
    mounted_under "$new" && { echo "windows32-check.sh: mounts left under $new" >&2; exit 1; }
    if [ -e "$root" ]; then
        mounted_under "$root" && { echo "windows32-check.sh: $root still has mounts" >&2; exit 1; }
        rm -rf --one-file-system "$root"
    fi
    mv "$new" "$root"
    touch "$root/.complete"
else
    need_emulation "$root"
fi
rooted=$(date +%s)

# --- the programs: the Linux build and the 32-bit Windows build ----------------------------
echo "== builds: Linux fecrypt (build/) and the 32-bit Windows programs (build-win32/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target fecrypt
cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake >/dev/null
cmake --build build-win32 --target fecrypt FileEncryptor
built=$(date +%s)

# The work folder is seen at the same path inside the root, so that paths mean the same on
# both sides (same_files_as_linux.sh runs the Linux fecrypt outside, fecrypt.exe inside).
rm -rf "$work"
mkdir -p "$work/tmp"
mount_system "$root"
mount_in "$root" "$PWD" --bind "$PWD"
wine_root=$root
cat >"$work/wine" <<EOF
#!/bin/sh
# Wine of the i386 root, in the caller's folder, with its WINEPREFIX. TMPDIR stays /tmp of
# the root whatever the caller's: Wine finds its server there, and one prefix has one server.
exec chroot '$root' /usr/bin/env WINEPREFIX="\${WINEPREFIX:-$work/wineprefix}" WINEDEBUG=-all \\
    LC_ALL=C.UTF-8 HOME=/root PATH=/usr/bin:/bin TMPDIR=/tmp /bin/sh -c 'cd "\$0" && exec /usr/bin/wine "\$@"' "\$PWD" "\$@"
EOF
sed -e 's|/usr/bin/wine "|/usr/bin/wineserver "|' "$work/wine" >"$work/wineserver"
chmod +x "$work/wine" "$work/wineserver"

# One Wine session for the whole run (a cold start takes minutes under emulation): the
# server outlives each program by 20 s, enough to carry it from one to the next, and short
# enough for the installer test, which waits for the server to end (wineserver -w) to know
# that the uninstaller, which starts a copy of itself, is done.
echo "== one Wine session for the whole run"
export WINEPREFIX=$work/wineprefix
mkdir -p "$WINEPREFIX" # the server needs the folder; the first program fills it in
"$work/wineserver" -p20
"$work/wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
warm=$(date +%s)

echo "== fecrypt.exe (32-bit) and the Linux fecrypt: the same files, both ways"
TMPDIR=$work/tmp bash tests/cli/same_files_as_linux.sh "$work/wine" \
    "$PWD/build-win32/src/cli/fecrypt.exe" "$PWD/build/src/cli/fecrypt"

echo "== the 32-bit installer, silently in and out"
version=$(sed -n 's/^project(FileEncryptor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
FE_WINE="$work/wine" FE_WINESERVER="$work/wineserver" FE_INSTALLER_ARCH=win32 \
    FE_INSTALLER_WINEPREFIX="$WINEPREFIX" \
    bash tests/packaging/windows_installer_test.sh packaging/windows/FileEncryptor.nsi "$version" \
    "$PWD/build-win32/src/gui/win32/FileEncryptor.exe" "$PWD/build-win32/src/cli/fecrypt.exe" \
    "$work/installer"

now=$(date +%s)
echo "== 32-bit Windows check passed: root $((rooted - started)) s, builds $((built - rooted)) s," \
     "Wine start $((warm - built)) s, checks $((now - warm)) s, in all $((now - started)) s"
