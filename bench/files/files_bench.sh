#!/usr/bin/env bash
# Times fecrypt on whole files, side by side with what a file costs anyway: `cat f > g` and
# `openssl enc -aes-128-ecb` for one large file warm in the page cache, `cp -r` for a folder
# of small files. Prints medians, ratios and peak memory. A measurement, not a test.
#
#   bench/files/files_bench.sh [FECRYPT]
#     FECRYPT           the program (default: build-release/src/cli/fecrypt, built when missing)
#     FE_BENCH_DIR      where the files go (default $TMPDIR or /tmp; must not be tmpfs)
#     FE_BENCH_MIB      size of the large file in MiB (default 1024)
#     FE_BENCH_RUNS     runs of each command, the median is reported (default 5)
#     FE_BENCH_SMALL    number of 4 KiB files (default 2000)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
fecrypt=${1:-$repo/build-release/src/cli/fecrypt}
mib=${FE_BENCH_MIB:-1024}
runs=${FE_BENCH_RUNS:-5}
small=${FE_BENCH_SMALL:-2000}
base=${FE_BENCH_DIR:-${TMPDIR:-/tmp}}

"$repo/scripts/deps.sh" bench
if [ ! -x "$fecrypt" ]; then
    echo "building fecrypt (Release) in build-release/" >&2
    cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$repo/build-release" --target fecrypt -j 2 >/dev/null
    fecrypt=$repo/build-release/src/cli/fecrypt
fi

fstype=$(df --output=fstype "$base" | tail -1)
if [ "$fstype" = tmpfs ]; then
    echo "$base is tmpfs; set FE_BENCH_DIR to a folder on a disk" >&2
    exit 2
fi
dir=$(mktemp -d "$base/fecrypt-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
free_mib=$(($(df --output=avail -k "$dir" | tail -1) / 1024))
[ "$free_mib" -gt $((mib * 4 + 512)) ] || { echo "need $((mib * 4 + 512)) MiB free in $dir" >&2; exit 2; }

pw=$dir/password
printf 'benchmark\n' >"$pw"
# The key fecrypt makes of "benchmark": its first 9 bytes in UTF-16LE, then zeros.
key=620065006e0063006800000000000000

# Each command: a name, an untimed step that removes its previous output, and the command.
# The rounds interleave the commands, so that a slow phase of the machine (other work, the
# hypervisor backing fresh memory pages on first touch) spreads over all of them rather than
# landing on one; dirty pages are flushed with sync before every timed run.
names=() prepares=() commands=()
add() { names+=("$1"); prepares+=("$2"); commands+=("$3"); }
declare -A times mems
measure() {
    local round k t0 t1 m
    for ((round = 0; round <= runs; round++)); do  # round 0 warms up and is not counted
        for k in "${!names[@]}"; do
            eval "${prepares[k]}"
            sync
            t0=$(date +%s%N)
            /usr/bin/time -f %M -o "$dir/mem" sh -c "${commands[k]}" >/dev/null
            t1=$(date +%s%N)
            [ "$round" -gt 0 ] || continue
            times[${names[k]}]+="$(((t1 - t0) / 1000)) "
            m=$(tail -1 "$dir/mem")
            if [ "$m" -gt "${mems[${names[k]}]:-0}" ]; then mems[${names[k]}]=$m; fi
        done
    done
}
median_us() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v u="$1" 'BEGIN {printf "%.1f", u / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "making ${mib} MiB of random data and ${small} files of 4 KiB in $dir ($fstype)"
big=$dir/big/f
mkdir "$dir/big"
openssl rand -out "$big" $((mib << 20)) 2>/dev/null || head -c $((mib << 20)) /dev/urandom >"$big"
mkdir "$dir/small"
openssl rand -out "$dir/small.bin" $((small * 4096))
split -a 5 -d -b 4096 "$dir/small.bin" "$dir/small/s"
rm "$dir/small.bin"

"$fecrypt" encrypt --quiet --password-file "$pw" "$big"
mv "$dir/big/已加密-f" "$dir/big/e"
cat "$big" "$dir/big/e" >/dev/null  # warm in the page cache
q() { printf "'%s'" "$1"; }
add cat "rm -f $(q "$dir/big/g")" "exec cat $(q "$big") > $(q "$dir/big/g")"
add openssl "rm -f $(q "$dir/big/g")" \
    "exec openssl enc -aes-128-ecb -nopad -K $key -in $(q "$big") -out $(q "$dir/big/g")"
add encrypt "rm -f $(q "$dir/big/已加密-f")" \
    "exec $(q "$fecrypt") encrypt --quiet --password-file $(q "$pw") $(q "$big")"
add decrypt "rm -f $(q "$dir/big/已解密-e")" \
    "exec $(q "$fecrypt") decrypt --quiet --password-file $(q "$pw") $(q "$dir/big/e")"
add cp_r "rm -rf $(q "$dir/small-copy")" "exec cp -r $(q "$dir/small") $(q "$dir/small-copy")"
add small "rm -f $(q "$dir/small")/已加密-*" \
    "exec $(q "$fecrypt") encrypt --quiet --password-file $(q "$pw") $(q "$dir/small")/s*"
measure
cmp -s "$big" "$dir/big/已解密-e" || { echo "decrypted file differs from the original" >&2; exit 1; }

c=$(median_us "${times[cat]}") o=$(median_us "${times[openssl]}")
e=$(median_us "${times[encrypt]}") d=$(median_us "${times[decrypt]}")
r=$(median_us "${times[cp_r]}") s=$(median_us "${times[small]}")
mbs() { awk -v u="$1" -v m="$mib" 'BEGIN {printf "%.0f", m * 1.048576 / (u / 1e6)}'; }

echo
echo "medians of $runs runs (all runs, ms: see the end)"
printf '%-34s %10s %9s %12s\n' command ms MB/s "peak KiB"
printf '%-34s %10s %9s %12s\n' "cat f > g (${mib} MiB)" "$(ms "$c")" "$(mbs "$c")" "${mems[cat]}"
printf '%-34s %10s %9s %12s\n' "openssl enc -aes-128-ecb -nopad" "$(ms "$o")" "$(mbs "$o")" "${mems[openssl]}"
printf '%-34s %10s %9s %12s\n' "fecrypt encrypt (copy)" "$(ms "$e")" "$(mbs "$e")" "${mems[encrypt]}"
printf '%-34s %10s %9s %12s\n' "fecrypt decrypt (copy)" "$(ms "$d")" "$(mbs "$d")" "${mems[decrypt]}"
printf '%-34s %10s %9s %12s\n' "cp -r (${small} x 4 KiB)" "$(ms "$r")" - "${mems[cp_r]}"
printf '%-34s %10s %9s %12s\n' "fecrypt encrypt (${small} x 4 KiB)" "$(ms "$s")" - "${mems[small]}"
echo
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "ok" : "MISSED"}'; }
peak=0
for m in "${mems[encrypt]}" "${mems[decrypt]}" "${mems[small]}"; do
    if [ "$m" -gt $peak ]; then peak=$m; fi
done
printf '%-34s %6s  target <= %-5s %s\n' "encrypt / cat" "$(ratio "$e" "$c")" 1.0 "$(verdict "$(ratio "$e" "$c")" 1.0)"
printf '%-34s %6s  target <= %-5s %s\n' "decrypt / cat" "$(ratio "$d" "$c")" 1.0 "$(verdict "$(ratio "$d" "$c")" 1.0)"
printf '%-34s %6s  target <= %-5s %s\n' "encrypt / openssl enc" "$(ratio "$e" "$o")" 0.8 "$(verdict "$(ratio "$e" "$o")" 0.8)"
printf '%-34s %6s  target <= %-5s %s\n' "decrypt / openssl enc" "$(ratio "$d" "$o")" 0.8 "$(verdict "$(ratio "$d" "$o")" 0.8)"
printf '%-34s %6s  target <= %-5s %s\n' "small files / cp -r" "$(ratio "$s" "$r")" 3.0 "$(verdict "$(ratio "$s" "$r")" 3.0)"
printf '%-34s %6s  target <  %-5s %s\n' "fecrypt peak memory (MiB)" "$(awk -v k=$peak 'BEGIN {printf "%.1f", k / 1024}')" 16 "$(verdict $peak 16383)"
echo
for name in "${names[@]}"; do
    printf '%-8s' "$name"
    for u in ${times[$name]}; do printf ' %8s' "$(ms "$u")"; done
    echo
done
