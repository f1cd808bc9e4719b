#!/usr/bin/env bash
# fecrypt's age format side by side with its peers, in one run: whole commands on the same
# file and passphrase, encrypting into a copy and decrypting it again, against
#   - the age command (work factor 18 on both sides, so scrypt counts on both),
#   - 7-Zip extracting an AES-256 archive of the same file (`7zz a -mhe=on -mx=0 -p...`, then
#     `7zz e`): a peer whose key derivation costs little, so its time is the payload's,
#   - fecrypt's own old format (encrypt and decrypt into copies): what authentication costs.
# Each folder given is measured with all cores and pinned to a few (taskset), and the ratios
# (fecrypt's time over the peer's: below 1 means fecrypt is faster) are printed for both, with
# each side's CPU time, fecrypt's peak memory and the machine's load. A measurement, not a test.
#
# Usage: bench/age/age_bench.sh [--pin CPUS|none] [--dir DIR]... [FECRYPT [SIZE [ROUNDS]]]
#   --pin CPUS   the cores of the pinned pass, as taskset -c takes them (default 0,1); none: no
#                pinned pass
#   --dir DIR    a folder for the files (repeatable; default /var/tmp, on a disk, and /dev/shm,
#                in memory); each needs room for five files of SIZE
#   FECRYPT      default build-release/src/cli/fecrypt
#   SIZE         what head -c takes (1G, 512M, ...), default 1G
#   ROUNDS       rounds counted, default 3, after one that is not
# age asks for its passphrase on a terminal; tests/age/age_pty.py answers it (its own time, a
# Python start, is counted on age's side: some 30 ms). The best of the rounds is taken for each
# command; the rounds alternate the programs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pin=0,1
dirs=()
while [ $# -gt 0 ]; do
    case "$1" in
    --pin) pin=$2; shift 2 ;;
    --dir) dirs+=("$2"); shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
fecrypt=$(realpath "${1:-build-release/src/cli/fecrypt}")
size=${2:-1G}
rounds=${3:-3}
[ ${#dirs[@]} -gt 0 ] || dirs=(/var/tmp /dev/shm)
pty="$here/../../tests/age/age_pty.py"
for tool in age 7zz taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/deps.sh bench)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (scripts/deps.sh bench)" >&2; exit 1; }
bytes=$(numfmt --from=iec "$size")
pass='correct horse battery staple'
modes=(all)
[ "$pin" = none ] || modes+=("$pin")

echo "fecrypt $fecrypt, $(age --version | head -1) of age, $(7zz | sed -n 's/^\(7-Zip[^:]*\):.*/\1/p' | head -1)"
echo "$(nproc --all) cores, $size, $rounds rounds (and one not counted); load at the start: $(uptime | sed 's/.*load average: //')"

# Runs a command under /usr/bin/time; prints "SECONDS PEAK_KIB CPU_SECONDS" (user + system: on
# a shared machine the wall clock also counts other programs' turns).
measure() {
    local log=$work/time.log
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 <"${STDIN:-/dev/null}"
    local wall peak cpu
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log" |
           awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
    cpu=$(sed -n 's/.*\(User\|System\) time (seconds): //p' "$log" | awk '{ s += $1 } END { print s }')
    echo "$wall $peak $cpu"
}

declare -A results
# One command of a round, writing Output, which is removed again afterwards (the folder holds
# the inputs and one output at a time: in memory, five files of SIZE are much of a shared
# machine). The removal is flushed before the run (sync), so that each command starts on a
# quiet disk.
run() { # key, round, output, then the command (taskset in front where pinned)
    local key=$1 round=$2 output=$3; shift 3
    rm -rf "$output"
    sync
    local line
    if [ "$mode" = all ]; then line=$(measure "$@"); else line=$(measure taskset -c "$mode" "$@"); fi
    [ "$round" -gt 0 ] && results[$key]+="$line"$'\n'
    rm -rf "$output"
    return 0
}
best() { printf '%s' "${results[$1]}" | sort -n | head -1; }

# The encryptions read plain; the decryptions read one file of each format (the age command
# and fecrypt open the same age file, fecrypt wrote it; checked below) and the archive, made
# once, untimed, after plain's encryptions (plain is removed then, to keep the folder small).
encryptions() {
    for ((r = 0; r <= rounds; r++)); do
        run "$dir $mode fe_enc" $r 已加密-plain.age \
            "$fecrypt" encrypt --format age --quiet --password-file pw plain
        STDIN=pw run "$dir $mode age_enc" $r theirs.age python3 "$pty" -p -o theirs.age plain
        run "$dir $mode old_enc" $r 已加密-plain "$fecrypt" encrypt --quiet --password-file pw plain
    done
}
decryptions() {
    for ((r = 0; r <= rounds; r++)); do
        run "$dir $mode fe_dec" $r 已解密-input "$fecrypt" decrypt --quiet --password-file pw input.age
        STDIN=pw run "$dir $mode age_dec" $r theirs.out python3 "$pty" -d -o theirs.out input.age
        run "$dir $mode 7z_dec" $r out 7zz e -bd -y -p"$pass" -oout archive.7z
        run "$dir $mode old_dec" $r 已解密-input.old "$fecrypt" decrypt --quiet --password-file pw input.old
    done
}

for dir in "${dirs[@]}"; do
    work=$(mktemp -d "$dir/age-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    fstype=$(df --output=fstype . | tail -1)
    need=$((bytes * 5 + (64 << 20)))
    if [ "$(df --output=avail -B1 . | tail -1)" -lt "$need" ]; then
        echo "$dir: less than $((need >> 20)) MiB free, skipped" >&2
        cd / && rm -rf "$work"
        continue
    fi
    head -c "$size" /dev/urandom >plain
    printf '%s\n' "$pass" >pw
    "$fecrypt" encrypt --format age --quiet --password-file pw plain
    mv 已加密-plain.age input.age
    echo "$dir ($fstype): load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    for mode in "${modes[@]}"; do encryptions; done
    # (Its warning that the old format's key takes only the first characters is not news here.)
    "$fecrypt" encrypt --quiet --password-file pw plain 2>/dev/null
    mv 已加密-plain input.old
    7zz a -bd -mhe=on -mx=0 -p"$pass" archive.7z plain >/dev/null
    # Every output is the plain text, and each side opens the other's file.
    "$fecrypt" decrypt --quiet --password-file pw input.age && cmp -s 已解密-input plain &&
        python3 "$pty" -d -o theirs.out input.age <pw >/dev/null 2>&1 && cmp -s theirs.out plain &&
        echo "  age opens fecrypt's file: yes" || echo "  age opens fecrypt's file: NO"
    python3 "$pty" -p -o theirs.age plain <pw >/dev/null 2>&1 &&
        "$fecrypt" decrypt --quiet --password-file pw theirs.age && cmp -s 已解密-theirs plain &&
        echo "  fecrypt opens age's file: yes" || echo "  fecrypt opens age's file: NO"
    7zz e -bd -y -p"$pass" -oout archive.7z >/dev/null && cmp -s out/plain plain &&
        "$fecrypt" decrypt --quiet --password-file pw input.old && cmp -s 已解密-input.old plain &&
        echo "  7zz and the old format give the file back: yes" ||
        echo "  7zz and the old format give the file back: NO"
    rm -rf plain 已解密-* theirs.* out
    for mode in "${modes[@]}"; do decryptions; done
    echo "$dir ($fstype): load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    cd / && rm -rf "$work"
    trap - EXIT
done

ratio() { awk -v f="$1" -v p="$2" 'BEGIN { printf "%.2f", f / p }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "ok" : "MISSED" }'; }
echo
echo "best of $rounds rounds: wall-clock seconds (CPU seconds), fecrypt's time over the peer's"
printf '%-22s %-5s %-22s %16s %16s %6s  %s\n' folder cores "fecrypt / peer" fecrypt peer ratio target
row() { # dir, mode, label, ours, theirs, target
    local f p
    read -r -a f <<<"$(best "$1 $2 $4")"
    read -r -a p <<<"$(best "$1 $2 $5")"
    [ ${#f[@]} -gt 0 ] && [ ${#p[@]} -gt 0 ] || return 0
    local r
    r=$(ratio "${f[0]}" "${p[0]}")
    printf '%-22s %-5s %-22s %7.2fs (%5.2f) %7.2fs (%5.2f) %5sx  <= %-4s %s\n' "$1" "$2" "$3" \
        "${f[0]}" "${f[2]}" "${p[0]}" "${p[2]}" "$r" "$6" "$(verdict "$r" "$6")"
}
for dir in "${dirs[@]}"; do
    for mode in "${modes[@]}"; do
        # All cores: a quarter of the age command's time; pinned to two, 0.4 of it.
        agetarget=0.4
        [ "$mode" = all ] && agetarget=0.25
        row "$dir" "$mode" "age enc / age -p" fe_enc age_enc $agetarget
        row "$dir" "$mode" "age dec / age -d" fe_dec age_dec $agetarget
        row "$dir" "$mode" "age dec / 7zz e" fe_dec 7z_dec 1.0
        row "$dir" "$mode" "age enc / old enc" fe_enc old_enc 1.3
        row "$dir" "$mode" "age dec / old dec" fe_dec old_dec 1.3
    done
done
peak=0
for key in "${!results[@]}"; do
    case "$key" in *fe_enc | *fe_dec) ;; *) continue ;; esac
    while read -r _ m _; do
        [ -n "$m" ] && [ "$m" -gt "$peak" ] && peak=$m
    done <<<"${results[$key]}"
done
echo "fecrypt's peak memory over its age runs: $((peak / 1024)) MiB (scrypt alone: 256 MiB)"
echo "load at the end: $(uptime | sed 's/.*load average: //')"
