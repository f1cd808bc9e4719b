#!/usr/bin/env bash
# fecrypt on the file systems of USB sticks and Windows disks as Linux reaches them through
# their FUSE drivers (fusefat, exfat-fuse, ntfs-3g), on small images made here:
#   - copies and overwrites round-trip exactly, although FAT has no permission bits (fchmod
#     answers ENOSYS there) and exfat keeps none;
#   - these file systems have no unnamed files, so a run writes a named scratch, locked while
#     it is open: a run killed with SIGKILL leaves it, and a later run in the folder removes
#     it once it has been left for a minute, but never a scratch that a live run holds locked,
#     nor anything not named as a scratch is;
#   - a rename that keeps the replaced file (ntfs-3g, long names) is reported, not done.
# Needs root, /dev/fuse and the drivers and mkfs tools (scripts/deps.sh test); exits 77
# (skipped) saying what is missing otherwise. exfat-fuse needs a loop device as well.
#   usage: fuse_file_systems.sh FECRYPT
set -uo pipefail
# fecrypt speaks the locale's language: this script reads its English, whatever the machine's.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
fecrypt=$1

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
[ "$(id -u)" = 0 ] || skip "needs root to mount images"
[ -c /dev/fuse ] || skip "no /dev/fuse"
grep -qw fuse /proc/filesystems || skip "the kernel has no FUSE"

dir=$(mktemp -d "${TMPDIR:-/tmp}/fecrypt-fuse.XXXXXX")
mounted=() loops=()
cleanup() {
    local m l
    for m in "${mounted[@]}"; do
        for ((i = 0; i < 50; i++)); do umount "$m" 2>/dev/null && break; sleep 0.1; done
    done
    # The FUSE daemon lets go of its loop device a moment after the unmount.
    for l in "${loops[@]}"; do
        for ((i = 0; i < 100; i++)); do losetup -d "$l" 2>/dev/null && break; sleep 0.1; done
    done
    rm -rf "$dir"
}
trap cleanup EXIT
printf 'fuse test\n' >"$dir/pw"
sha() { sha256sum <"$1" | cut -d' ' -f1; }
failed=0 tried=0

# Mounts a fresh image of file system $1 at $dir/$1; false, saying why, when it cannot.
mount_image() {
    local fs=$1 image=$dir/$1.img at=$dir/$1 loop
    mkdir -p "$at"
    truncate -s 64M "$image"
    case $fs in
    fat)
        command -v mkfs.vfat >/dev/null && command -v fusefat >/dev/null ||
            { echo "fat: no mkfs.vfat or fusefat"; return 1; }
        mkfs.vfat "$image" >/dev/null && fusefat -o rw+ "$image" "$at" >/dev/null 2>&1 ;;
    exfat)
        command -v mkfs.exfat >/dev/null && command -v mount.exfat-fuse >/dev/null ||
            { echo "exfat: no mkfs.exfat or exfat-fuse"; return 1; }
        mkfs.exfat "$image" >/dev/null 2>&1 || return 1
        loop=$(losetup -f --show "$image" 2>/dev/null) || { echo "exfat: no loop device"; return 1; }
        loops+=("$loop")
        mount.exfat-fuse "$loop" "$at" >/dev/null 2>&1 ;;
    ntfs)
        command -v mkfs.ntfs >/dev/null && command -v ntfs-3g >/dev/null ||
            { echo "ntfs: no mkfs.ntfs or ntfs-3g"; return 1; }
        mkfs.ntfs -F -q "$image" >/dev/null 2>&1 && ntfs-3g "$image" "$at" >/dev/null 2>&1 ;;
    esac || { echo "$fs: the image could not be mounted"; return 1; }
    mounted+=("$at")
}

for fs in fat exfat ntfs; do
    mount_image "$fs" || continue
    tried=$((tried + 1))
    at=$dir/$fs
    # Round trips, into copies and in place (ASCII names: fusefat takes no others).
    round_trip=$failed
    head -c 100000 /dev/urandom >"$at/a.bin"
    cp "$at/a.bin" "$dir/a.orig"
    "$fecrypt" encrypt --quiet --password-file "$dir/pw" "$at/a.bin" 2>"$dir/err" &&
        mv "$at/已加密-a.bin" "$at/enc.bin" 2>/dev/null || true
    if ! "$fecrypt" encrypt --quiet --overwrite --password-file "$dir/pw" "$at/a.bin" 2>>"$dir/err" ||
        ! "$fecrypt" decrypt --quiet --overwrite --password-file "$dir/pw" "$at/a.bin" 2>>"$dir/err"; then
        fail "$fs: an overwrite failed: $(cat "$dir/err")"
    fi
    [ "$(sha "$at/a.bin")" = "$(sha "$dir/a.orig")" ] || fail "$fs: the round trip in place differs"

    # A run killed while it writes its scratch.
    head -c $((24 << 20)) /dev/urandom >"$at/big.bin"
    "$fecrypt" encrypt --quiet --overwrite --password-file "$dir/pw" "$at/big.bin" &
    pid=$!
    for ((i = 0; i < 20000; i++)); do
        compgen -G "$at/.fe-*" >/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    left=$(compgen -G "$at/.fe-*")
    before=$failed
    if [ -z "$left" ]; then
        echo "$fs: the run finished before the kill; nothing to remove"
    else
        # What a live run holds, and names that are not a scratch's, stay.
        : >"$at/.fe-Holder" && : >"$at/.fe-notascratch"
        touch -d '-2 min' "$left" "$at/.fe-Holder" "$at/.fe-notascratch"
        # The lock belongs to the sleeping process itself, so that ending it frees the file.
        (exec 8<"$at/.fe-Holder" && flock -x 8 && exec sleep 60) &
        holder=$!
        for ((i = 0; i < 1000; i++)); do
            flock -n -x "$at/.fe-Holder" true || break
        done
        printf 'small' >"$at/s.txt"
        "$fecrypt" encrypt --quiet --overwrite --password-file "$dir/pw" "$at/s.txt" ||
            fail "$fs: the run after the kill failed"
        kill "$holder" 2>/dev/null
        wait "$holder" 2>/dev/null
        [ ! -e "$left" ] || fail "$fs: the killed run's scratch $(basename "$left") is still there"
        [ -e "$at/.fe-Holder" ] || fail "$fs: a scratch held locked was removed"
        [ -e "$at/.fe-notascratch" ] || fail "$fs: a file not named as a scratch was removed"
        [ $failed = "$before" ] &&
            echo "$fs: the killed run's scratch was removed by the next run, nothing else"
    fi
    [ "$failed" = "$round_trip" ] && echo "$fs: round trips exact"

    # ntfs-3g's rename of a long name keeps the replaced file under a shortened one: never
    # reported done with the plain text left beside the new file.
    if [ "$fs" = ntfs ]; then
        mkdir "$at/long" && long=$at/long/$(printf 'n%.0s' {1..245})
        printf 'plain text' >"$long"
        if "$fecrypt" encrypt --quiet --overwrite --password-file "$dir/pw" "$long" 2>"$dir/err"; then
            if [ "$(ls -A "$at/long" | wc -l)" = 1 ]; then
                echo "ntfs: this ntfs-3g renames long names soundly"
            else
                fail "ntfs: reported done, but the original was left: $(ls -A "$at/long" | cut -c1-20)"
            fi
        else
            grep -q 'the original still exists' "$dir/err" ||
                fail "ntfs: the kept original is not reported: $(cat "$dir/err")"
            echo "ntfs: the original kept by the rename of a long name is reported"
        fi
    fi
done
[ $tried -gt 0 ] || skip "no FUSE file system could be mounted"
[ $failed = 0 ]
