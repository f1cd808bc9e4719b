#!/usr/bin/env bash
# On file systems that fold case (exFAT, FAT, NTFS) fecrypt must take two spellings of a name for
# one file, even where the driver gives each spelling an inode number of its own (the FUSE
# exFAT driver does; NTFS through ntfs-3g with ignore_case gives one): a file listed under several spellings is encrypted once, and a copy
# whose name is another spelling of a listed file's never replaces it. Each file system is
# a small image on a loop device, mounted with the kernel's driver when it has one, else
# with the FUSE driver; one that cannot be mounted here is skipped with the reason.
# Usage: casefold_fs.sh FECRYPT. Needs root (loop devices). Exit 77: nothing could be tested.
set -u
fecrypt=$(realpath "$1")
work=$(mktemp -d)
mnt=$work/mnt
loop=""
fuse_pid=""
tested=0

unmount() {
    if mountpoint -q "$mnt" 2>/dev/null; then
        umount "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null || umount -l "$mnt"
    fi
    [ -n "$fuse_pid" ] && wait "$fuse_pid" 2>/dev/null
    fuse_pid=""
    # The FUSE driver lets go of the device only when it has ended, a moment after the
    # unmount returned.
    local try
    for try in $(seq 50); do
        [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || { sleep 0.1; continue; }
        break
    done
    loop=""
}
cleanup() {
    unmount
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($fs): $*"
    exit 1
}

# Mounts a new image of file system $1 on $mnt; fails when it cannot. $why says how or why not.
mount_image() {
    local fs=$1 img=$work/$1.img
    rm -f "$img"
    truncate -s 16M "$img"
    case $fs in
    exfat) mkfs.exfat "$img" >/dev/null 2>&1 || { why="no mkfs.exfat (exfatprogs)"; return 1; } ;;
    vfat) mkfs.vfat "$img" >/dev/null 2>&1 || { why="no mkfs.vfat (dosfstools)"; return 1; } ;;
    ntfs) mkntfs -F -Q -q "$img" >/dev/null 2>&1 || { why="no mkntfs (ntfs-3g)"; return 1; } ;;
    esac
    mkdir -p "$mnt"
    # Linux's NTFS drivers tell case apart; only ntfs-3g's ignore_case folds it, as Windows does.
    if [ "$fs" != ntfs ] && grep -qw "$fs" /proc/filesystems && mount -o loop "$img" "$mnt" 2>/dev/null; then
        why="$fs: the kernel's driver"
        return 0
    fi
    [ -e /dev/fuse ] || { why="no $fs driver in the kernel and no /dev/fuse"; return 1; }
    case $fs in
    exfat)
        command -v mount.exfat-fuse >/dev/null || { why="no mount.exfat-fuse (exfat-fuse)"; return 1; }
        # The FUSE exFAT driver wants a block device.
        loop=$(losetup -f --show "$img" 2>/dev/null) || { why="no loop device"; loop=""; return 1; }
        mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1 || { why="mount.exfat-fuse failed"; return 1; }
        ;;
    ntfs)
        command -v lowntfs-3g >/dev/null || { why="no lowntfs-3g (ntfs-3g)"; return 1; }
        lowntfs-3g -o ignore_case "$img" "$mnt" >/dev/null 2>&1 || { why="lowntfs-3g failed"; return 1; }
        ;;
    vfat)
        command -v fusefat >/dev/null || { why="no fusefat"; return 1; }
        fusefat -o rw+ "$img" "$mnt" >/dev/null 2>&1 || { why="fusefat failed"; return 1; }
        ;;
    esac
    mountpoint -q "$mnt" || { why="$fs: nothing mounted"; return 1; }
    why="$fs: the FUSE driver"
}

pw=$work/pw
printf 'pw\n' >"$pw"
run() { # fecrypt's exit code; its standard error in $work/err
    "$fecrypt" "$@" --password-file "$pw" >"$work/out" 2>"$work/err"
}
notes() { grep -c '^fecrypt: note: ' "$work/err"; }

for fs in exfat vfat ntfs; do
    if [ "$(id -u)" != 0 ]; then
        echo "SKIPPED $fs: needs root for loop devices"
        continue
    fi
    if ! mount_image "$fs"; then
        echo "SKIPPED $fs: $why"
        unmount
        continue
    fi
    echo "$why"
    cd "$mnt" || fail "cannot enter the mount"
    # This file system folds case, or the test means nothing.
    echo probe >Probe.txt
    if [ ! -e probe.TXT ]; then
        cd / || exit 1
        unmount
        echo "SKIPPED $fs: does not fold case here"
        continue
    fi
    rm -f Probe.txt
    # fusefat cannot create a name outside ASCII, which every copy's name is.
    if ! : 2>/dev/null >"已加密-probe"; then
        cd / || exit 1
        unmount
        echo "SKIPPED $fs: this driver cannot create the copies' names (\"已加密-...\")"
        continue
    fi
    rm -f "已加密-probe"

    # A copy whose name is another spelling of a listed file: refused, nothing written, the
    # listed file whole.
    head -c 3000 /dev/urandom >"已加密-X.TXT"
    cp "已加密-X.TXT" "$work/listed"
    echo "plain text" >x.txt
    run encrypt x.txt "已加密-X.TXT"
    rc=$?
    [ $rc = 1 ] || fail "copy over a listed spelling: exit $rc, expected 1: $(cat "$work/err")"
    grep -q "would replace a file listed in this run" "$work/err" || fail "no such error: $(cat "$work/err")"
    cmp -s "已加密-X.TXT" "$work/listed" || fail "the listed file was replaced"
    # (ntfs-3g's ignore_case keeps names in lower case)
    [ "$(ls -A | tr A-Z a-z | sort | tr '\n' ' ')" = "x.txt 已加密-x.txt " ] ||
        fail "folder holds: $(ls -A)"
    rm -f ./*

    # One file under three spellings, in place: encrypted once, two notes; one decryption
    # gives it back.
    echo "seventeen bytes!!" >f.txt
    cp f.txt "$work/plain"
    run encrypt --overwrite f.txt ./f.txt F.TXT || fail "overwrite: exit $?: $(cat "$work/err")"
    [ "$(notes)" = 2 ] || fail "overwrite: expected two notes: $(cat "$work/err")"
    [ "$(stat -c %s f.txt)" = 40 ] || fail "overwrite: $(stat -c %s f.txt) bytes, not encrypted once"
    # The FUSE drivers keep each spelling's attributes for a second (the kernel's attribute
    # cache, attr_timeout 1 s): read at once through "F.TXT", the file written through "f.txt"
    # may still show its old size to anyone, fecrypt or cat alike.
    sleep 1.5
    run decrypt --overwrite F.TXT || fail "decrypt: exit $?: $(cat "$work/err")"
    cmp -s F.TXT "$work/plain" || fail "one decryption did not give the plain text back: $(ls -lA; od -c F.TXT | head -3)"
    rm -f ./*

    # The same as copies: one copy.
    echo "a copy" >g.txt
    run encrypt g.txt G.TXT || fail "copies: exit $?: $(cat "$work/err")"
    [ "$(notes)" = 1 ] || fail "copies: expected one note: $(cat "$work/err")"
    [ "$(ls -A | wc -l)" = 2 ] || fail "copies: folder holds $(ls -A)"
    rm -f ./*

    cd / || exit 1
    unmount
    tested=$((tested + 1))
    echo "$fs: passed"
done
[ $tested -gt 0 ] || exit 77
echo "$tested file system(s) tested"
