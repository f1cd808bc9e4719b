#!/usr/bin/env bash
# Times fecrypt on whole files, side by side with what a file costs anyway: `cat f > g` and
# `openssl enc -aes-128-ecb` for one large file warm in the page cache, `dd bs=1M conv=fsync`
# for the overwrite (which flushes the new file to the disk before it replaces the old one),
# `cp -r` for a folder of small files (encrypted into copies, and those decrypted). Prints
# medians, ratios and peak memory, and, when strace is installed, the system calls each small
# file costs (not noisy, unlike the times). A measurement, not a test.
# On a virtual machine that hands freed memory back to its host (virtio-balloon free page
# reporting), writing 1 GiB sometimes lands on pages the host must back anew, and the run
# takes two to four times longer whatever the program; the best-of-runs column shows the
# cost without that.
#
#   bench/files/files_bench.sh [--pin CPUS] [FECRYPT]
#     --pin CPUS        also time the copies (cat, encrypt, decrypt) pinned to CPUS with
#                       taskset (-c list, e.g. 0,1), interleaved with the unpinned ones, and
#                       print the ratios of both; also FE_BENCH_PIN
#     FECRYPT           the program (default: build-release/src/cli/fecrypt, built when missing)
#     FE_BENCH_DIR      where the files go (default $TMPDIR or /tmp); tmpfs (/dev/shm) times
#                       the copies where allocating the output's pages is the cost, not a disk
#     FE_BENCH_GROUPS   the groups to time, of "copies inplace small" (default all three)
#     FE_BENCH_MIB      size of the large file in MiB (default 1024)
#     FE_BENCH_RUNS     runs of each command, the median is reported (default 5)
#     FE_BENCH_SMALL    number of 4 KiB files (default 2000)
# The machine's load (/proc/loadavg) and its CPU count are printed before and after: on a
# shared machine they say how far the times can be trusted.
set -euo pipefail
pin=${FE_BENCH_PIN:-}
if [ "${1:-}" = --pin ]; then
    pin=${2:?--pin needs a CPU list, e.g. 0,1}
    shift 2
fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
fecrypt=${1:-$repo/build-release/src/cli/fecrypt}
mib=${FE_BENCH_MIB:-1024}
runs=${FE_BENCH_RUNS:-5}
small=${FE_BENCH_SMALL:-2000}
base=${FE_BENCH_DIR:-${TMPDIR:-/tmp}}
groups=" ${FE_BENCH_GROUPS:-copies inplace small} "
group() { [[ $groups == *" $1 "* ]]; }
if [ -n "$pin" ]; then
    taskset -c "$pin" true 2>/dev/null || { echo "cannot pin to CPUs $pin (taskset -c)" >&2; exit 2; }
fi

"$repo/scripts/deps.sh" bench
if [ ! -x "$fecrypt" ]; then
    echo "building fecrypt (Release) in build-release/" >&2
    cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$repo/build-release" --target fecrypt -j 2 >/dev/null
    fecrypt=$repo/build-release/src/cli/fecrypt
fi

fstype=$(df --output=fstype "$base" | tail -1)
dir=$(mktemp -d "$base/fecrypt-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
free_mib=$(($(df --output=avail -k "$dir" | tail -1) / 1024))
[ "$free_mib" -gt $((mib * 8 + 512)) ] || { echo "need $((mib * 8 + 512)) MiB free in $dir" >&2; exit 2; }

pw=$dir/password
printf 'benchmark\n' >"$pw"
# The key fecrypt makes of "benchmark": its first 9 bytes in UTF-16LE, then zeros.
key=620065006e0063006800000000000000

# Each command: a name, an untimed step that removes its previous output, and the command.
# The commands are measured in groups of those compared with each other (copies, in place,
# small files). Within a group the rounds interleave the commands, so that a slow phase of the
# machine (other work, the hypervisor backing fresh memory pages on first touch) spreads over
# all of them rather than landing on one; dirty pages are flushed with sync before every
# timed run's untimed step. Groups run one after the other, so that one group's churn through the page
# cache (the overwrites drop 1 GiB from it each time) does not land on another's times.
names=() prepares=() commands=()
add() { names+=("$1"); prepares+=("$2"); commands+=("$3"); }
declare -A times mems
measured=0 # commands before this index have been measured
measure() {
    local round k t0 t1 m
    for ((round = 0; round <= runs; round++)); do  # round 0 warms up and is not counted
        for ((k = measured; k < ${#names[@]}; k++)); do
            # Flushed first, removed last: memory freed by the removal is taken again at
            # once by the timed run, before the machine hands it back to its host.
            sync
            eval "${prepares[k]}"
            t0=$(date +%s%N)
            /usr/bin/time -f %M -o "$dir/mem" sh -c "${commands[k]}" >/dev/null
            t1=$(date +%s%N)
            [ "$round" -gt 0 ] || continue
            times[${names[k]}]+="$(((t1 - t0) / 1000)) "
            m=$(tail -1 "$dir/mem")
            if [ "$m" -gt "${mems[${names[k]}]:-0}" ]; then mems[${names[k]}]=$m; fi
        done
    done
    measured=${#names[@]}
}
median_us() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v u="$1" 'BEGIN {printf "%.1f", u / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs${pin:+; pinned runs on CPUs $pin}"
echo "making ${mib} MiB of random data and ${small} files of 4 KiB in $dir ($fstype)"
big=$dir/big/f
mkdir "$dir/big"
openssl rand -out "$big" $((mib << 20)) 2>/dev/null || head -c $((mib << 20)) /dev/urandom >"$big"
mkdir "$dir/small"
openssl rand -out "$dir/small.bin" $((small * 4096))
split -a 5 -d -b 4096 "$dir/small.bin" "$dir/small/s"
rm "$dir/small.bin"
mkdir "$dir/small-enc"
"$fecrypt" encrypt --quiet --password-file "$pw" "$dir/small"/s*
mv "$dir/small"/已加密-* "$dir/small-enc/"

"$fecrypt" encrypt --quiet --password-file "$pw" "$big"
mv "$dir/big/已加密-f" "$dir/big/e"
cat "$big" "$dir/big/e" >/dev/null  # warm in the page cache
q() { printf "'%s'" "$1"; }
# Each copy writes a file name of its own, so a pinned variant and its unpinned one never
# remove each other's output.
copies() { # suffix, then the prefix of every command (taskset or nothing)
    local x=$1; shift
    add "cat$x" "rm -f $(q "$dir/big/g$x")" "exec $* cat $(q "$big") > $(q "$dir/big/g$x")"
    [ -n "$x" ] || add openssl "rm -f $(q "$dir/big/g")" \
        "exec openssl enc -aes-128-ecb -nopad -K $key -in $(q "$big") -out $(q "$dir/big/g")"
    add "encrypt$x" "rm -f $(q "$dir/big/已加密-f")" \
        "exec $* $(q "$fecrypt") encrypt --quiet --password-file $(q "$pw") $(q "$big")"
    add "decrypt$x" "rm -f $(q "$dir/big/已解密-e")" \
        "exec $* $(q "$fecrypt") decrypt --quiet --password-file $(q "$pw") $(q "$dir/big/e")"
}
if group copies; then
    copies ""
    [ -z "$pin" ] || copies _pin taskset -c "$pin"
    measure
    rm -f "$dir/big/g" "$dir/big/g_pin"
fi
# In place: the file is encrypted and decrypted back in turn, so every round starts alike.
# An overwrite drops what it wrote from the page cache (the disk has it), so the next one
# would read its file from the disk while dd reads a cached one: every input of this group
# is read into the cache first, untimed, so that all three start alike.
# dd writes a new file and frees nothing; an overwrite also frees the file it replaces, which
# takes the file system a while when it discards freed blocks at once (mounted with
# "discard"). The same job done with dd, a new file flushed and moved over the old one, is
# timed too, for comparison.
if group inplace; then
cp "$big" "$dir/big/p"
cp "$big" "$dir/big/q"
add dd "rm -f $(q "$dir/big/g"); cat $(q "$big") >/dev/null" \
    "exec dd if=$(q "$big") of=$(q "$dir/big/g") bs=1M conv=fsync status=none"
add dd_mv "cat $(q "$big") >/dev/null" \
    "dd if=$(q "$big") of=$(q "$dir/big/q.new") bs=1M conv=fsync status=none &&
     exec mv $(q "$dir/big/q.new") $(q "$dir/big/q")"
add encrypt_ow "cat $(q "$dir/big/p") >/dev/null" \
    "exec $(q "$fecrypt") encrypt --overwrite --quiet --password-file $(q "$pw") $(q "$dir/big/p")"
add decrypt_ow "cat $(q "$dir/big/p") >/dev/null" \
    "exec $(q "$fecrypt") decrypt --overwrite --quiet --password-file $(q "$pw") $(q "$dir/big/p")"
measure
fi
# The copies fecrypt writes beside the small files are removed first: cp -r copies what it finds.
if group small; then
add cp_r "rm -rf $(q "$dir/small-copy") $(q "$dir/small")/已加密-*" \
    "exec cp -r $(q "$dir/small") $(q "$dir/small-copy")"
add small "rm -f $(q "$dir/small")/已加密-*" \
    "exec $(q "$fecrypt") encrypt --quiet --password-file $(q "$pw") $(q "$dir/small")/s*"
add small_dec "rm -f $(q "$dir/small-enc")/已解密-*" \
    "exec $(q "$fecrypt") decrypt --quiet --password-file $(q "$pw") $(q "$dir/small-enc")/已加密-*"
measure
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
! group copies || cmp -s "$big" "$dir/big/已解密-e" ||
    { echo "decrypted file differs from the original" >&2; exit 1; }
! group inplace || cmp -s "$big" "$dir/big/p" ||
    { echo "the file encrypted and decrypted in place differs" >&2; exit 1; }

min_us() { tr ' ' '\n' <<<"$1" | grep . | sort -n | head -1; }
mbs() { awk -v u="$1" -v m="$mib" 'BEGIN {printf "%.0f", m * 1.048576 / (u / 1e6)}'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "ok" : "MISSED"}'; }
declare -A med best
for name in "${names[@]}"; do
    med[$name]=$(median_us "${times[$name]}")
    best[$name]=$(min_us "${times[$name]}")
done

echo
echo "$runs runs each; median and best (ms), MB/s of the median, peak resident memory ($fstype)"
row() {
    local label=$1 name=$2 rate=$3
    [ -n "${med[$name]:-}" ] || return 0
    printf '%-34s %9s %9s %7s %10s\n' "$label" "$(ms "${med[$name]}")" "$(ms "${best[$name]}")" \
        "$([ "$rate" = 1 ] && mbs "${med[$name]}" || echo -)" "${mems[$name]}"
}
printf '%-34s %9s %9s %7s %10s\n' command median best MB/s "peak KiB"
row "cat f > g (${mib} MiB)" cat 1
row "openssl enc -aes-128-ecb -nopad" openssl 1
row "fecrypt encrypt (copy)" encrypt 1
row "fecrypt decrypt (copy)" decrypt 1
row "cat f > g, pinned to $pin" cat_pin 1
row "fecrypt encrypt (copy), pinned" encrypt_pin 1
row "fecrypt decrypt (copy), pinned" decrypt_pin 1
row "dd bs=1M conv=fsync" dd 1
row "dd conv=fsync, then mv over f" dd_mv 1
row "fecrypt encrypt --overwrite" encrypt_ow 1
row "fecrypt decrypt --overwrite" decrypt_ow 1
row "cp -r (${small} x 4 KiB)" cp_r 0
row "fecrypt encrypt (${small} x 4 KiB)" small 0
row "fecrypt decrypt (${small} x 4 KiB)" small_dec 0

echo
printf '%-26s %8s %8s  %s\n' ratio median best target
ratio_row() {
    local label=$1 a=$2 b=$3 target=$4 rm rb
    [ -n "${med[$a]:-}" ] && [ -n "${med[$b]:-}" ] || return 0
    rm=$(ratio "${med[$a]}" "${med[$b]}")
    rb=$(ratio "${best[$a]}" "${best[$b]}")
    printf '%-26s %8s %8s  <= %-4s %s\n' "$label" "$rm" "$rb" "$target" "$(verdict "$rm" "$target")"
}
ratio_row "encrypt / cat" encrypt cat 0.9
ratio_row "decrypt / cat" decrypt cat 0.9
ratio_row "encrypt / cat, pinned" encrypt_pin cat_pin 0.9
ratio_row "decrypt / cat, pinned" decrypt_pin cat_pin 0.9
ratio_row "encrypt --overwrite / dd" encrypt_ow dd 1.0
ratio_row "decrypt --overwrite / dd" decrypt_ow dd 1.0
# The same job as dd, with the replaced file's release: no target, for comparison.
if group inplace; then
    printf '%-26s %8s %8s\n' "encrypt --overwrite / dd+mv" \
        "$(ratio "${med[encrypt_ow]}" "${med[dd_mv]}")" "$(ratio "${best[encrypt_ow]}" "${best[dd_mv]}")"
    printf '%-26s %8s %8s\n' "decrypt --overwrite / dd+mv" \
        "$(ratio "${med[decrypt_ow]}" "${med[dd_mv]}")" "$(ratio "${best[decrypt_ow]}" "${best[dd_mv]}")"
fi
ratio_row "encrypt / openssl enc" encrypt openssl 0.8
ratio_row "decrypt / openssl enc" decrypt openssl 0.8
ratio_row "small files / cp -r" small cp_r 1.0
ratio_row "small, decrypt / cp -r" small_dec cp_r 1.0
peak=0
for m in "${mems[encrypt]:-0}" "${mems[decrypt]:-0}" "${mems[encrypt_ow]:-0}" \
    "${mems[decrypt_ow]:-0}" "${mems[small]:-0}" "${mems[small_dec]:-0}"; do
    if [ "$m" -gt $peak ]; then peak=$m; fi
done
printf '%-26s %8s %8s  <  %-4s %s\n' "fecrypt peak memory (MiB)" \
    "$(awk -v k=$peak 'BEGIN {printf "%.1f", k / 1024}')" - 16 "$(verdict $peak 16383)"

if group small && command -v strace >/dev/null; then
    # Every system call of the whole run (start-up included), divided by the files.
    per_file() {
        local k
        for k in "${!names[@]}"; do
            [ "${names[k]}" = "$1" ] || continue
            eval "${prepares[k]}"
            strace -f -c -o "$dir/calls" sh -c "${commands[k]}" >/dev/null
            awk -v n="$small" '$NF == "total" {printf "%.1f", $4 / n}' "$dir/calls"
        done
    }
    echo
    printf 'system calls per small file: cp -r %s, fecrypt encrypt %s, fecrypt decrypt %s\n' \
        "$(per_file cp_r)" "$(per_file small)" "$(per_file small_dec)"
fi

echo
echo "every run (ms), in the order they ran:"
for name in "${names[@]}"; do
    printf '%-11s' "$name"
    for u in ${times[$name]}; do printf ' %8s' "$(ms "$u")"; done
    echo
done
