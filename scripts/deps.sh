#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when missing.
# Usage: scripts/deps.sh [test|run|bench|windows|package|i386]...
set -euo pipefail

# dosfstools, exfatprogs, fusefat, exfat-fuse, ntfs-3g: the tests on FAT, exfat and NTFS images
# through their FUSE drivers.
# qt6-translations-l10n: Qt's own dialog and menu texts in Chinese; fonts-arphic-uming: a Song
# (Ming) face for the window's "宋体", fonts-wqy-zenhei the sans fallback.
# libgcrypt20-dev: scrypt, ChaCha20-Poly1305, HMAC-SHA-256 and the random source of age files.
# gettext: msgfmt compiles fecrypt's message catalog (po/); xgettext and msgcmp check it.
pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libattr1-dev qt6-translations-l10n
      fonts-arphic-uming fonts-wqy-zenhei xdg-utils libgcrypt20-dev gettext)
for what in "$@"; do
    case "$what" in
    # age: the age command, the peer of the round trips (driven through a pseudo-terminal by
    # python3); zlib1g-dev: the compressed test vectors. nodejs: the npm age library, a second
    # peer (scripts/npm-peer.sh, below; Debian's npm only where no npm came with Node).
    # openssh-client: ssh-keygen makes the SSH keys of the round trips with age.
    test) npm_peer=1
          command -v npm >/dev/null || pkgs+=(npm)
          pkgs+=(nodejs libgtest-dev libgmock-dev libbenchmark-dev libssl-dev clang libclang-rt-14-dev
                 xvfb xauth xdotool x11-utils imagemagick util-linux libacl1-dev openbox
                 dpkg-dev lintian mmdebstrap scdoc man-db bash-completion desktop-file-utils
                 exfatprogs exfat-fuse dosfstools fusefat ntfs-3g age python3 zlib1g-dev
                 openssh-client) ;;
    # 7zip: 7zz, the age benchmark's peer of an AES-256 archive with a cheap key derivation;
    # util-linux: taskset, the benchmarks' pinning to two cores.
    bench) pkgs+=(libbenchmark-dev libssl-dev openssl time strace age python3 7zip util-linux) ;;
    # Cross builds for Windows and Wine to test them. wine64 alone, without the i386
    # architecture: wine32 would pull some 500 MB and upgrade libc6, for 32-bit programs that
    # most kernels here cannot run anyway. GoogleTest as sources, built by the cross compiler.
    windows) pkgs+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64
                    libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libz-mingw-w64-dev
                    googletest) ;;
    # The 32-bit Linux test build: g++ -m32, qemu-i386 user mode to run it where the kernel
    # runs no 32-bit code, GoogleTest as sources, and the openssl command as its AES oracle.
    i386) pkgs+=(g++-multilib qemu-user googletest openssl) ;;
    # The Windows installers (makensis) and portable zips, their signatures and checks.
    # osslsigncode: Authenticode signatures; minisign: the checksums' signature; diffoscope-minimal:
    # names what differs between two builds of a release file; openssl: the release check's
    # throw-away certificate, python3 its look into the signed files.
    package) pkgs+=(nsis zip osslsigncode minisign diffoscope-minimal unzip openssl python3) ;;
    run) ;;
    esac
done

npm_peer=${npm_peer:-0}
# The npm library at its pinned version into a cache folder, once the packages are in. Not
# having it (no network to the npm registry) is a warning: its tests skip, saying so.
install_npm_peer() {
    [ "$npm_peer" = 1 ] || return 0
    "$(dirname "$0")/npm-peer.sh" || echo "deps.sh: warning: the npm peer was not installed" >&2
}

missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    install_npm_peer
    exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_npm_peer
