#!/usr/bin/env bash
# fecrypt --format age against the age command, side by side in one run: whole commands on the
# same file and passphrase, work factor 18 on both sides (so scrypt counts too), encrypting
# into a copy and decrypting it again. Prints wall-clock times, the ratios (age's time over
# ours: above 1 means fecrypt is faster) and each side's peak memory (/usr/bin/time -v).
#
# Usage: bench/age/age_bench.sh [path/to/fecrypt] [size, default 2G] [rounds, default 3]
# The size is what head -c takes (2G, 512M, ...). age asks for its passphrase on a terminal;
# tests/age/age_pty.py answers it (its own time, a Python start, is counted on age's side:
# some 30 ms). The best of the rounds is taken for each command; the rounds alternate the two
# programs, after one round that is not counted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fecrypt=$(realpath "${1:-build-release/src/cli/fecrypt}")
size=${2:-2G}
rounds=${3:-3}
pty="$here/../../tests/age/age_pty.py"
command -v age >/dev/null || { echo "age is not installed (scripts/deps.sh bench)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (scripts/deps.sh bench)" >&2; exit 1; }

# The files live in memory (/dev/shm) when it has room for the six of them: the write-back of
# gigabytes to a shared disk would otherwise decide the wall clock. BENCH_DIR overrides.
bytes=$(numfmt --from=iec "$size")
if [ -z "${BENCH_DIR:-}" ] && [ -d /dev/shm ] &&
   [ "$(df --output=avail -B1 /dev/shm | tail -1)" -gt $((bytes * 6 + (64 << 20))) ]; then
    BENCH_DIR=/dev/shm
fi
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/age-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "$size" /dev/urandom > plain
printf 'correct horse battery staple\n' > pw
echo "file: $(stat -c %s plain) bytes in $work, $rounds rounds (and one not counted), fecrypt $fecrypt, $(age --version | head -1) of age"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs a command under /usr/bin/time; prints "SECONDS PEAK_KIB CPU_SECONDS" (user + system:
# on a shared machine the wall clock also counts other programs' turns).
measure() {
    local log=$work/time.log
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 < "${STDIN:-/dev/null}"
    local wall peak cpu
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log" |
           awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
    cpu=$(sed -n 's/.*\(User\|System\) time (seconds): //p' "$log" | awk '{ s += $1 } END { print s }')
    echo "$wall $peak $cpu"
}

# Both decryptions open the same file, one fecrypt wrote (the age command opens it too: checked
# below); it is made once, untimed.
"$fecrypt" encrypt --format age --quiet --password-file pw plain
mv 已加密-plain.age input.age

declare -A results
# One command of a round, writing Output. The same command's output of the round before is
# removed right before it runs, so each command writes into memory just given back, of the
# same size: on a virtual machine memory untouched for a while may first have to be backed by
# the host again, which made whichever command met it several times slower.
run() { # round, name, output, then the command
    local round=$1 name=$2 output=$3; shift 3
    rm -f "$output"
    sync
    local line
    line=$(measure "$@")
    [ "$round" -gt 0 ] && results[$name]+="$line"$'\n'
    return 0
}

# Rounds alternate the two programs, so a busy spell of the machine falls on both; round 0
# warms the caches and is not counted.
for ((r = 0; r <= rounds; r++)); do
    run $r fe_enc 已加密-plain.age "$fecrypt" encrypt --format age --quiet --password-file pw plain
    STDIN=pw run $r age_enc theirs.age python3 "$pty" -p -o theirs.age plain
    run $r fe_dec 已解密-input "$fecrypt" decrypt --quiet --password-file pw input.age
    STDIN=pw run $r age_dec theirs.out python3 "$pty" -d -o theirs.out input.age
done

declare -A time mem cpu
for name in fe_enc age_enc fe_dec age_dec; do
    # The best of the rounds (the one least disturbed by other programs).
    read -r time[$name] mem[$name] cpu[$name] <<<"$(printf '%s' "${results[$name]}" | sort -n | head -1)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Each side's file opens on the other side too, and every output is the plain text.
cmp -s 已解密-input plain && cmp -s theirs.out plain &&
    echo "age opens fecrypt's file: yes" || echo "age opens fecrypt's file: NO"
rm -f theirs.out 已解密-input
"$fecrypt" decrypt --quiet --password-file pw theirs.age && cmp -s 已解密-theirs plain &&
    echo "fecrypt opens age's file: yes" || echo "fecrypt opens age's file: NO"

ratio() { awk -v a="$1" -v f="$2" 'BEGIN { print a / f }'; }
printf '%-5s %9s %9s %7s   %9s %9s %7s   %11s %11s\n' step fecrypt age ratio "fe cpu" "age cpu" \
    ratio "fe peak KiB" "age KiB"
for step in enc dec; do
    printf '%-5s %8.2fs %8.2fs %6.2fx   %8.2fs %8.2fs %6.2fx   %11s %11s\n' "$step" \
        "${time[fe_$step]}" "${time[age_$step]}" "$(ratio "${time[age_$step]}" "${time[fe_$step]}")" \
        "${cpu[fe_$step]}" "${cpu[age_$step]}" "$(ratio "${cpu[age_$step]}" "${cpu[fe_$step]}")" \
        "${mem[fe_$step]}" "${mem[age_$step]}"
done
