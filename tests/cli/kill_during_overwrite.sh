#!/usr/bin/env bash
# Kills at random moments of `fecrypt --overwrite` runs on one large file, by SIGKILL and by
# signals whose default is to end the process (SIGUSR1, SIGALRM): after every kill the file
# must be whole, byte-equal to its old or its complete new content, and nothing else may be
# left in the folder. The scratch has no name until the move, so only a kill in the instant
# between its naming and the move may leave it: complete, with its owner's bits of the file's
# mode only (nobody else may read it), and removed by the next run in the folder. Then
# Ctrl-C (SIGINT) in the middle of a run: exit 130, the file as it was, no scratch file.
#   usage: kill_during_overwrite.sh FECRYPT [SIZE_MIB] [ROUNDS]
#   FE_FECRYPT_EMULATED=1  FECRYPT is a 32-bit program under qemu-i386: the Ctrl-C part is
#                          skipped (see there)
set -euo pipefail
# fecrypt speaks the locale's language: this script reads its English, whatever the machine's.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
fecrypt=$1
size_mib=${2:-${FE_KILL_TEST_MIB:-64}}
rounds=${3:-${FE_KILL_TEST_ROUNDS:-20}}

dir=$(mktemp -d "${TMPDIR:-/tmp}/fecrypt-kill.XXXXXX")
trap 'rm -rf "$dir"' EXIT
work=$dir/files
mkdir "$work"
pw=$dir/password
printf 'kill -9 test\n' >"$pw"
file=$work/big.bin

fail() { echo "FAIL: $*" >&2; exit 1; }
sha() { sha256sum <"$1" | cut -d' ' -f1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Everything in the folder other than the file itself.
others() {
    local f
    shopt -s dotglob nullglob
    for f in "$work"/*; do [ "$f" != "$file" ] && echo "$f"; done
    shopt -u dotglob nullglob
    return 0
}

# The new content is a deterministic function of the old one (ECB, no salt): compute it once.
head -c $((size_mib << 20)) /dev/urandom >"$file"
old=$(sha "$file")
chmod 644 "$file"
file_mode=644
scratch_mode=600 # the owner's part of file_mode
cp "$file" "$dir/expected"
start=$(now_ms)
"$fecrypt" encrypt --quiet --overwrite --password-file "$pw" "$dir/expected"
run_ms=$(($(now_ms) - start))
new=$(sha "$dir/expected")
rm "$dir/expected"
[ "$old" != "$new" ] || fail "encryption did not change the file"
echo "one ${size_mib} MiB run: ${run_ms} ms"

# Whether the run PID has its unnamed scratch open in the folder (shown as "FOLDER/#INODE").
# One process a look, not one a descriptor: a run takes less than 100 ms, and on a loaded
# machine a slower look only ever saw the scratch after the run had ended.
writing() {
    [ -n "$(find /proc/"$1"/fd -maxdepth 1 -lname "$work/#*" -print -quit 2>/dev/null)" ]
}

swept=
signals=(KILL USR1 ALRM)
declare -A status=([KILL]=137 [USR1]=138 [ALRM]=142)
killed=0 finished=0 scratch_seen=0 bits_late=0
state=old
for ((round = 1; round <= rounds; round++)); do
    signal=${signals[round % 3]}
    # From the old content encrypt, from the new one decrypt: either way the two candidates
    # stay the same two hashes.
    if [ "$state" = old ]; then command=encrypt; else command=decrypt; fi
    delay_ms=$((RANDOM % (run_ms * 12 / 10 + 1)))
    "$fecrypt" "$command" --quiet --overwrite --password-file "$pw" "$file" &
    pid=$!
    # The run removes the last round's orphan before its first scratch; wait until it has one.
    if [ -n "$swept" ]; then
        for ((i = 0; i < 20000 && ! writing "$pid"; i++)); do kill -0 "$pid" 2>/dev/null || break; done
        [ ! -e "$swept" ] || fail "round $round: the next run left the orphan $(basename "$swept")"
        swept=
    fi
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -"$signal" "$pid" 2>/dev/null || true
    rc=0
    wait "$pid" || rc=$?
    if [ $rc = 0 ]; then finished=$((finished + 1))
    elif [ $rc = "${status[$signal]}" ]; then killed=$((killed + 1))
    else fail "round $round: $command exited with $rc after SIG$signal"
    fi

    now=$(sha "$file")
    if [ "$now" = "$old" ]; then state=old
    elif [ "$now" = "$new" ]; then state=new
    else fail "round $round: after SIG$signal at ${delay_ms} ms the file is neither old nor new"
    fi

    mapfile -t left < <(others)
    [ "${#left[@]}" -le 1 ] || fail "round $round: more than one file left: ${left[*]}"
    for f in "${left[@]}"; do
        name=$(basename "$f")
        [[ "$name" =~ ^\.fe-[A-Za-z0-9]{6}$ ]] || fail "round $round: left-over file $name"
        # Named only for the move: complete, readable by its owner only.
        mode=$(stat -c %a "$f")
        [ "$mode" = "$scratch_mode" ] || fail "round $round: left-over $name has mode $mode"
        [ "$command" = encrypt ] && target=$new || target=$old
        [ "$(sha "$f")" = "$target" ] || fail "round $round: left-over $name is not complete"
        scratch_seen=$((scratch_seen + 1))
        # Left for the next round's run, whose sweep must remove it (checked below).
        swept=$f
    done
    # The listed file's bits come through the descriptor right after the move: a kill in
    # between leaves the new content its owner's alone, never more open than it was. Given
    # back for the next round, whose run takes the file's bits as they are.
    mode=$(stat -c %a "$file")
    if [ "$mode" != "$file_mode" ]; then
        [ "$mode" = "$scratch_mode" ] && [ $rc != 0 ] ||
            fail "round $round: the file has mode $mode after $command exited with $rc"
        chmod "$file_mode" "$file"
        bits_late=$((bits_late + 1))
    fi
done
echo "SIGKILL, SIGUSR1, SIGALRM: $rounds rounds, $killed killed, $finished finished first, $scratch_seen complete scratch files left in the instant of the move, $bits_late killed between the move and the bits"

# qemu-i386 keeps the thread-local storage of every guest thread in one shared descriptor
# table, so a thread that returns from a signal handler may come back with another thread's
# TLS: fecrypt's main thread then takes itself for the writer thread it joins, and aborts
# ("Resource deadlock avoided"), which the same 32-bit program never does when the kernel runs it.
if [ "${FE_FECRYPT_EMULATED:-0}" = 1 ]; then
    echo "SKIPPED: Ctrl-C in the middle of a run: a signal handler under qemu-i386 can leave" \
         "a thread with another thread's TLS"
    exit 0
fi

# Ctrl-C in the middle: wait until the run writes its scratch, then SIGINT.
cancelled=0
for ((try = 1; try <= 20 && cancelled == 0; try++)); do
    before=$(sha "$file")
    if [ "$before" = "$old" ]; then command=encrypt; else command=decrypt; fi
    "$fecrypt" "$command" --quiet --overwrite --password-file "$pw" "$file" >"$dir/out" 2>&1 &
    pid=$!
    if [ "$(id -u)" = 0 ]; then
        for ((i = 0; i < 20000; i++)); do
            writing "$pid" && break
            kill -0 "$pid" 2>/dev/null || break
        done
    else
        # fecrypt is not dumpable: only root sees its descriptors. Half a run in, it writes.
        sleep "$(printf '%d.%03d' $((run_ms / 2000)) $((run_ms / 2 % 1000)))"
    fi
    kill -INT "$pid" 2>/dev/null || true
    rc=0
    wait "$pid" || rc=$?
    if [ $rc = 130 ]; then
        cancelled=1
        [ "$(sha "$file")" = "$before" ] || fail "cancelled run changed the file"
        [ -z "$(others)" ] || fail "cancelled run left files: $(others)"
        grep -qx 'cancelled' "$dir/out" || fail "no 'cancelled' notice after Ctrl-C"
    elif [ $rc != 0 ]; then
        fail "run interrupted by SIGINT exited with $rc"
    fi
done
[ $cancelled = 1 ] || fail "the run always finished before SIGINT arrived"
echo "Ctrl-C: exit 130, file as it was, nothing left"
