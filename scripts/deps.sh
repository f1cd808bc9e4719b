#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when missing.
# Usage: scripts/deps.sh [test|run|bench|package]...
set -euo pipefail

pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev fonts-wqy-zenhei xdg-utils)
for what in "$@"; do
    case "$what" in
    test) pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev libssl-dev clang libclang-rt-14-dev
                 xvfb xauth xdotool x11-utils imagemagick util-linux fonts-arphic-uming) ;;
    bench) pkgs+=(libbenchmark-dev libssl-dev openssl time) ;;
    # The Windows installers (makensis) and portable zips.
    package) pkgs+=(nsis zip) ;;
    run) ;;
    esac
done

missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
