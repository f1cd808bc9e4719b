#!/usr/bin/env bash
# A disk that fills, stood in for by a file-size limit (RLIMIT_FSIZE) smaller than the output:
# the run stops with exit 1 and the file named, the listed file and any existing destination
# keep their content, and no scratch file is left.
#   usage: file_size_limit.sh FECRYPT
set -euo pipefail
# fecrypt speaks the locale's language: this script reads its English, whatever the machine's.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
fecrypt=$1

dir=$(mktemp -d "${TMPDIR:-/tmp}/fecrypt-fsize.XXXXXX")
trap 'rm -rf "$dir"' EXIT
work=$dir/files
mkdir "$work"
pw=$dir/password
printf 'limit\n' >"$pw"

fail() { echo "FAIL: $*" >&2; exit 1; }
sha() { sha256sum <"$1" | cut -d' ' -f1; }
listing() { (cd "$work" && ls -A | sort | tr '\n' ' '); }

limit=$((512 << 10))
head -c $((1 << 20)) /dev/urandom >"$dir/plain"
cp "$dir/plain" "$dir/cipher"
"$fecrypt" encrypt --quiet --overwrite --password-file "$pw" "$dir/cipher"

#   command  mode       input
cases=(
    "encrypt copy      plain"
    "encrypt overwrite plain"
    "decrypt copy      cipher"
    "decrypt overwrite cipher"
)
for c in "${cases[@]}"; do
    read -r command mode input <<<"$c"
    rm -rf "${work:?}"/* "$work"/.[!.]* 2>/dev/null || true
    listed=$work/f
    cp "$dir/$input" "$listed"
    want=$(sha "$listed")
    args=(--password-file "$pw")
    if [ "$mode" = overwrite ]; then
        args+=(--overwrite)
    else
        # An older copy already there must survive too.
        [ "$command" = encrypt ] && prefix=已加密- || prefix=已解密-
        printf 'older copy' >"$work/${prefix}f"
    fi
    before=$(listing)
    rc=0
    prlimit --fsize=$limit "$fecrypt" "$command" "${args[@]}" "$listed" >"$dir/out" 2>"$dir/err" ||
        rc=$?
    [ $rc = 1 ] || fail "$c: exit $rc, expected 1 ($(cat "$dir/err"))"
    grep -q "^fecrypt: error: $listed: " "$dir/err" || fail "$c: no error naming the file: $(cat "$dir/err")"
    grep -qx "fecrypt: hint: not enough room for the output; the file was left as it was" "$dir/err" ||
        fail "$c: no hint about the room: $(cat "$dir/err")"
    [ ! -s "$dir/out" ] || fail "$c: completion notice printed: $(cat "$dir/out")"
    [ "$(sha "$listed")" = "$want" ] || fail "$c: the listed file changed"
    [ "$(listing)" = "$before" ] || fail "$c: folder now holds $(listing), before $before"
    if [ "$mode" = copy ]; then
        [ "$(cat "$work/${prefix}f")" = "older copy" ] || fail "$c: the older copy changed"
    fi
    echo "$c: exit 1, file intact, nothing left"
done
