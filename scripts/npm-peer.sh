#!/usr/bin/env bash
# Installs the npm age library (age-encryption, at the version and with the dependencies that
# tests/age/npm/package-lock.json pins, integrity hashes and all) into a cache folder, for the
# tests that use it as a second peer of fecrypt's age files (tests/age/npm_peer.sh). Run by
# `scripts/deps.sh test`; the tests never reach the network themselves.
# Usage: scripts/npm-peer.sh [--print-dir]
#   FE_NPM_PEER_DIR  the folder (default ~/.cache/fileencryptor/npm-age-peer, or under
#                    $XDG_CACHE_HOME)
# A machine without the registry (no network, or npm taking longer than 120 s) gets an error
# saying so and exit status 1; the tests then skip, saying what to run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${FE_NPM_PEER_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/fileencryptor/npm-age-peer}
if [ "${1:-}" = --print-dir ]; then
    echo "$dir"
    exit 0
fi
lock=$here/tests/age/npm/package-lock.json
# Installed already from this very lock file: nothing to do.
if [ -f "$dir/node_modules/age-encryption/package.json" ] && cmp -s "$lock" "$dir/package-lock.json"; then
    exit 0
fi
command -v npm >/dev/null || { echo "npm-peer.sh: npm is not installed" >&2; exit 1; }
mkdir -p "$dir"
cp "$here/tests/age/npm/package.json" "$lock" "$dir/"
# npm ci: exactly the lock file's versions, checked against its hashes; no install scripts.
if ! timeout 120 npm ci --prefix "$dir" --no-audit --no-fund --ignore-scripts \
        --fetch-timeout=30000 --fetch-retries=1 >"$dir/npm.log" 2>&1; then
    rm -f "$dir/package-lock.json" # not taken for installed next time
    echo "npm-peer.sh: npm could not install age-encryption into $dir (no network to the npm" \
         "registry, or it timed out); the tests with the npm peer will be skipped. npm said:" >&2
    tail -5 "$dir/npm.log" >&2
    exit 1
fi
