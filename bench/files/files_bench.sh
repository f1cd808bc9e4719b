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

# time_cmd NAME PREPARE COMMAND...: PREPARE (untimed) removes the previous output; the page
# cache is flushed of dirty pages with sync so that each run starts from the same state.
declare -A times mems
time_cmd() {
    local name=$1 prepare=$2
    shift 2
    local t0 t1 i
    times[$name]="" mems[$name]=0
    for ((i = 0; i < runs; i++)); do
        eval "$prepare"
        sync
        t0=$(date +%s%N)
        /usr/bin/time -f %M -o "$dir/mem" "$@" >/dev/null
        t1=$(date +%s%N)
        times[$name]+="$(((t1 - t0) / 1000)) "
        local m
        m=$(tail -1 "$dir/mem")
        [ "$m" -gt "${mems[$name]}" ] && mems[$name]=$m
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
cat "$big" >/dev/null  # warm

time_cmd cat "rm -f $dir/big/g" sh -c "cat '$big' > '$dir/big/g'"
time_cmd openssl "rm -f $dir/big/g" \
    openssl enc -aes-128-ecb -nopad -K "$key" -in "$big" -out "$dir/big/g"
rm -f "$dir/big/g"
time_cmd encrypt "rm -f '$dir/big/已加密-f'" \
    "$fecrypt" encrypt --quiet --password-file "$pw" "$big"
mv "$dir/big/已加密-f" "$dir/big/e"
cat "$dir/big/e" >/dev/null
time_cmd decrypt "rm -f '$dir/big/已解密-e'" \
    "$fecrypt" decrypt --quiet --password-file "$pw" "$dir/big/e"
cmp -s "$big" "$dir/big/已解密-e" || { echo "decrypted file differs from the original" >&2; exit 1; }
rm -f "$dir/big/已解密-e" "$dir/big/e"

time_cmd cp_r "rm -rf '$dir/small-copy'" cp -r "$dir/small" "$dir/small-copy"
rm -rf "$dir/small-copy"
time_cmd small "rm -f '$dir/small/已加密-'*" \
    sh -c "exec '$fecrypt' encrypt --quiet --password-file '$pw' '$dir'/small/s*"

c=$(median_us "${times[cat]}") o=$(median_us "${times[openssl]}")
e=$(median_us "${times[encrypt]}") d=$(median_us "${times[decrypt]}")
r=$(median_us "${times[cp_r]}") s=$(median_us "${times[small]}")
mbs() { awk -v u="$1" -v m="$mib" 'BEGIN {printf "%.0f", m * 1.048576 / (u / 1e6)}'; }

echo
echo "medians of $runs runs"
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
for m in "${mems[encrypt]}" "${mems[decrypt]}" "${mems[small]}"; do [ "$m" -gt $peak ] && peak=$m; done
printf '%-34s %6s  target <= %-5s %s\n' "encrypt / cat" "$(ratio "$e" "$c")" 1.0 "$(verdict "$(ratio "$e" "$c")" 1.0)"
printf '%-34s %6s  target <= %-5s %s\n' "decrypt / cat" "$(ratio "$d" "$c")" 1.0 "$(verdict "$(ratio "$d" "$c")" 1.0)"
printf '%-34s %6s  target <= %-5s %s\n' "encrypt / openssl enc" "$(ratio "$e" "$o")" 0.8 "$(verdict "$(ratio "$e" "$o")" 0.8)"
printf '%-34s %6s  target <= %-5s %s\n' "decrypt / openssl enc" "$(ratio "$d" "$o")" 0.8 "$(verdict "$(ratio "$d" "$o")" 0.8)"
printf '%-34s %6s  target <= %-5s %s\n' "small files / cp -r" "$(ratio "$s" "$r")" 3.0 "$(verdict "$(ratio "$s" "$r")" 3.0)"
printf '%-34s %6s  target <  %-5s %s\n' "fecrypt peak memory (MiB)" "$(awk -v k=$peak 'BEGIN {printf "%.1f", k / 1024}')" 16 "$(verdict $peak 16383)"
