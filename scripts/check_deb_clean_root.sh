#!/usr/bin/env bash
# Installs the Debian package as a user of a minimal system would, `apt install
# --no-install-recommends ./fileencryptor_*.deb` in a fresh Debian 12 root (mmdebstrap, from the
# machine's mirror), then starts the window installed there on an X server of our own and waits
# for its caption: the package's dependencies alone must be enough to start it. fecrypt runs a
# round trip there too. Needs root (chroot, mounts) and scripts/deps.sh package.
# Usage: scripts/check_deb_clean_root.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "clean-root check: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: the clean-root check needs root"; exit 0; }

work=$(mktemp -d)
root="$work/root"
mounted=()
app_pid=""
xvfb_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

echo "-- a minimal Debian 12 root"
# The machine's own archives (Debian and its security updates), so that the versions the
# package was built against are there.
timeout 600 mmdebstrap --quiet --variant=apt --mode=root --skip=cleanup/apt/lists bookworm "$root" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main" >"$work/mmdebstrap.log" 2>&1 ||
    { cat "$work/mmdebstrap.log" >&2; fail "mmdebstrap could not make the root"; }
for fs in proc dev; do
    mount --rbind "/$fs" "$root/$fs" && mounted+=("$root/$fs")
done

echo "-- apt install --no-install-recommends $(basename "$deb")"
cp "$deb" "$root/tmp/"
timeout 600 chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "the package does not install"; }

echo "-- fecrypt in the root"
printf 'pw\n' >"$root/tmp/pw"
head -c 5000 /dev/urandom >"$root/tmp/a.bin"
chroot "$root" fecrypt encrypt -q --format age --password-file /tmp/pw /tmp/a.bin
chroot "$root" fecrypt decrypt -q --password-file /tmp/pw /tmp/已加密-a.bin.age
cmp "$root/tmp/a.bin" "$root/tmp/已解密-已加密-a.bin" || fail "fecrypt's round trip differs"

echo "-- the window in the root, on an X server of our own"
. "$here/tests/support/xvfb.sh"
start_xvfb "$work" || fail "Xvfb did not start"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && mounted+=("$root/tmp/.X11-unix")
chroot "$root" env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$DISPLAY" HOME=/root \
    FileEncryptor >"$work/app.log" 2>&1 &
app_pid=$!
if ! timeout 30 xdotool search --sync --onlyvisible --name '^蓝松晚钟文件加密器$' >/dev/null 2>&1; then
    cat "$work/app.log" >&2
    fail "the window installed without recommended packages did not show its caption"
fi
echo "-- the package installs and its window starts without recommended packages"
