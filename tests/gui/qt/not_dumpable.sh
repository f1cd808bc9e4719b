#!/usr/bin/env bash
# The window, once it runs, is not dumpable: the kernel then gives the files of its /proc
# folder to root instead of to the user who runs it (and keeps its memory and descriptors from
# that user's other processes). The owner tells only for an ordinary user: as root the test runs
# the window as nobody. It runs on Qt's offscreen platform, with a runtime folder of its own.
set -euo pipefail
app=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
as=()
if [ "$(id -u)" = 0 ]; then
    chown 65534 "$work"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chmod 700 "$work"
"${as[@]}" env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work" \
    QT_QPA_PLATFORM=offscreen "$app" >"$work/out" 2>&1 &
pid=$!

# The window listens for later starts once it is up, long after main's first line; before
# that, setpriv (root) and a fresh exec would make the owner say nothing.
for ((i = 0; i < 300; i++)); do
    compgen -G "$work/fileencryptor/handover-*" >/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the window exited: $(cat "$work/out")"
    sleep 0.1
done
compgen -G "$work/fileencryptor/handover-*" >/dev/null || fail "the window never listened"
owner=$(stat -c %u "/proc/$pid/status")
user=$(awk '/^Uid:/ { print $2 }' "/proc/$pid/status")
[ "$user" != 0 ] || fail "the window runs as root, whose files tell nothing"
[ "$owner" = 0 ] || fail "/proc/$pid/status belongs to user $owner: the window is dumpable"
echo "the window (user $user) is not dumpable"
