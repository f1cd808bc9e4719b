#!/bin/bash
# The npm age library (age-encryption, installed by scripts/npm-peer.sh) as a second peer of
# fecrypt's age files, both ways: X25519 files to keys of either side's making, binary and
# armoured, several recipients of both sides in one file, and passphrase files; inspect tells
# the peer's files the size they decrypt to. Skipped, saying what to run, where node or the
# installed library is missing (a machine without the npm registry).
# Usage: npm_peer.sh FECRYPT PEER_SCRIPT NPM_PEER_SH
set -u
fecrypt=$1 peer=$2 installer=$3
command -v node >/dev/null || { echo "SKIP: no node command"; exit 77; }
FE_NPM_PEER_DIR=$("$installer" --print-dir)
export FE_NPM_PEER_DIR
[ -f "$FE_NPM_PEER_DIR/node_modules/age-encryption/package.json" ] || {
    echo "SKIP: age-encryption is not installed in $FE_NPM_PEER_DIR (run scripts/npm-peer.sh)"
    exit 77
}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
limit() { timeout -k 5 120 "$@"; }
node_peer() { limit node "$peer" "$@" 2>"$dir/node.err" || fail "node $*: $(cat "$dir/node.err")"; }

# Keys of both sides.
limit "$fecrypt" keygen -o "$dir/fe.id" 2>/dev/null || fail "fecrypt keygen"
fe_r=$(limit "$fecrypt" keygen -y "$dir/fe.id")
npm_r=$(node_peer keygen "$dir/npm.id")
case "$npm_r" in age1*) ;; *) fail "the peer's recipient is '$npm_r'" ;; esac
printf 'correct horse\n' >"$dir/pw"

for size in 0 1 65536 200001; do
    head -c "$size" /dev/urandom >"$dir/plain"
    for armor in "" armor; do
        what="$size bytes${armor:+, armoured}"
        # fecrypt to the peer's key and its own: the peer opens it with its identity.
        rm -f "$dir/fe.age" "$dir/out"
        limit "$fecrypt" encrypt -q --recipient "$fe_r" --recipient "$npm_r" ${armor:+--armor} \
            -o "$dir/fe.age" "$dir/plain" || fail "$what: fecrypt encrypt --recipient"
        node_peer decrypt-id "$dir/npm.id" "$dir/fe.age" "$dir/out"
        cmp -s "$dir/out" "$dir/plain" || fail "$what: the peer did not open fecrypt's file"

        # The peer to fecrypt's key and its own: fecrypt opens it with its identity, and
        # inspect tells its parts.
        rm -f "$dir/npm.age" "$dir/out"
        node_peer encrypt-to "$npm_r" "$fe_r" -- "$dir/plain" "$dir/npm.age" $armor
        limit "$fecrypt" decrypt -q -i "$dir/fe.id" -o "$dir/out" "$dir/npm.age" ||
            fail "$what: fecrypt did not open the peer's file"
        cmp -s "$dir/out" "$dir/plain" || fail "$what: fecrypt opened the peer's file wrongly"
        info=$(limit "$fecrypt" inspect "$dir/npm.age") || fail "$what: inspect: $info"
        [ "$(grep -c '^  stanza: X25519$' <<<"$info")" = 2 ] || fail "$what: inspect: $info"
        want="  plain text: $size byte" && [ "$size" = 1 ] || want+=s
        grep -qxF "$want" <<<"$info" || fail "$what: inspect: $info"
    done
done

# Passphrases (scrypt): fecrypt's at work factor 18 in the peer, the peer's in fecrypt, and a
# wrong passphrase refused by the peer (it checks, rather than giving scrambled bytes).
head -c 70000 /dev/urandom >"$dir/plain"
for armor in "" armor; do
    what="passphrase${armor:+, armoured}"
    rm -f "$dir/fe.age" "$dir/npm.age" "$dir/out"
    limit "$fecrypt" encrypt -q --format age ${armor:+--armor} --password-file "$dir/pw" \
        -o "$dir/fe.age" "$dir/plain" || fail "$what: fecrypt encrypt"
    node_peer decrypt-pass "$dir/pw" "$dir/fe.age" "$dir/out"
    cmp -s "$dir/out" "$dir/plain" || fail "$what: the peer did not open fecrypt's file"
    node_peer encrypt-pass "$dir/pw" 14 "$dir/plain" "$dir/npm.age" $armor
    limit "$fecrypt" decrypt -q --password-file "$dir/pw" -o "$dir/out" "$dir/npm.age" ||
        fail "$what: fecrypt did not open the peer's file"
    cmp -s "$dir/out" "$dir/plain" || fail "$what: fecrypt opened the peer's file wrongly"
done
printf 'wrong horse\n' >"$dir/bad"
if limit node "$peer" decrypt-pass "$dir/bad" "$dir/fe.age" "$dir/out" 2>/dev/null; then
    fail "the peer opened fecrypt's file with a wrong passphrase"
fi
echo "npm peer: all cases passed"
