#!/usr/bin/env bash
# The release script: builds every release file into out/ and the checksums over them.
#   FileEncryptor-VERSION-win64-setup.exe, FileEncryptor-VERSION-win32-setup.exe  installers
#   FileEncryptor-VERSION-win64-portable.zip, ...-win32-portable.zip  the same files, unpacked
#   fileencryptor_VERSION_amd64.deb  the Debian package
#   SHA256SUMS, and SHA256SUMS.minisig with FE_MINISIGN_KEY
# Release builds in build-win64-release/, build-win32-release/ (their stages in stage/ there)
# and build-deb/. Reproducible: SOURCE_DATE_EPOCH is the last commit's time unless given, and
# the same commit gives the same bytes in any folder at any time (scripts/check-release.sh).
# Settings, all files outside the tree (nothing secret belongs in it):
#   FE_SIGN_CERT, FE_SIGN_KEY  a certificate chain and its unencrypted private key (PEM): the
#                  programs, DLLs, installers and uninstallers are signed with Authenticode;
#                  without them everything is built unsigned, and the script says so
#   FE_MINISIGN_KEY  a minisign secret key without a password: signs SHA256SUMS
#   FE_RELEASE_OUT   the output folder (default out/)
#   FE_SIGN_KEEP_UNSIGNED  a folder for a copy of each file as it was before signing (for
#                  the release check)
#   FE_JOBS          build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test windows package

version=$(sed -n 's/^project(FileEncryptor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
# The zip's times are local times: the same in every time zone only in one. The archives'
# members (the .deb's ar members too) take their modes from the umask.
export TZ=UTC
umask 022
out=${FE_RELEASE_OUT:-$PWD/out}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/FileEncryptor-*-setup.exe "$out"/FileEncryptor-*-portable.zip \
    "$out"/fileencryptor_*.deb "$out"/SHA256SUMS "$out"/SHA256SUMS.minisig

sign=()
if [ -n "${FE_SIGN_CERT:-}" ] && [ -n "${FE_SIGN_KEY:-}" ]; then
    [ -r "$FE_SIGN_CERT" ] && [ -r "$FE_SIGN_KEY" ] ||
        { echo "FE_SIGN_CERT or FE_SIGN_KEY cannot be read" >&2; exit 1; }
    export FE_SIGN_CERT FE_SIGN_KEY
    sign=("$PWD/scripts/sign-windows.sh")
    echo "== signing with $FE_SIGN_CERT"
else
    echo "== NOT SIGNED: FE_SIGN_CERT and FE_SIGN_KEY are not set, the Windows files are built" \
         "without Authenticode signatures"
fi

for arch in win64 win32; do
    case $arch in
    win64) triplet=x86_64-w64-mingw32 toolchain=cmake/mingw-w64-x86_64.cmake ;;
    win32) triplet=i686-w64-mingw32 toolchain=cmake/mingw-w64-i686.cmake ;;
    esac
    build=build-$arch-release
    echo "== $arch: build"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DFE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j "${FE_JOBS:-$(nproc)}" --target FileEncryptor fecrypt

    stage=$PWD/$build/stage
    scripts/windows-stage.sh "$arch" "$stage" "$build/src/gui/win32/FileEncryptor.exe" \
        "$build/src/cli/fecrypt.exe"
    "$triplet-strip" "$stage"/*.exe
    touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*.exe
    arch_sign=()
    if [ ${#sign[@]} -gt 0 ]; then
        arch_sign=("${sign[@]}")
        [ -z "${FE_SIGN_KEEP_UNSIGNED:-}" ] ||
            arch_sign+=(--keep-unsigned "$FE_SIGN_KEEP_UNSIGNED/$arch")
        "${arch_sign[@]}" "$stage"/*.exe "$stage"/*.dll
    fi
    files=(FileEncryptor.exe fecrypt.exe libgcrypt-20.dll libgpg-error-0.dll THIRD-PARTY.txt
           COPYING.LIB.txt)

    echo "== $arch: installer and portable zip"
    nsis_sign=()
    if [ ${#sign[@]} -gt 0 ]; then
        nsis_sign=(-DSIGN="${arch_sign[*]}" -DUNINSTALLER_COPY="$stage/uninstall.exe")
    fi
    makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DARCH="$arch" -DSTAGE="$stage" \
        "${nsis_sign[@]}" -DOUTFILE="$out/FileEncryptor-$version-$arch-setup.exe" \
        packaging/windows/FileEncryptor.nsi
    # -X: no extra fields (owners, times beyond the DOS one); the files in a fixed order.
    (cd "$stage" && zip -q -9 -X "$out/FileEncryptor-$version-$arch-portable.zip" "${files[@]}")
done

echo "== Debian package"
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DFE_BUILD_TESTS=OFF \
    -DFE_BUILD_BENCH=OFF >/dev/null
rm -f build-deb/fileencryptor_*.deb
cmake --build build-deb -j "${FE_JOBS:-$(nproc)}" --target package
cp build-deb/fileencryptor_*.deb "$out/"

echo "== checksums"
(cd "$out" && sha256sum -- FileEncryptor-*-setup.exe FileEncryptor-*-portable.zip \
    fileencryptor_*.deb >SHA256SUMS)
if [ -n "${FE_MINISIGN_KEY:-}" ]; then
    minisign -S -s "$FE_MINISIGN_KEY" -m "$out/SHA256SUMS" \
        -t "FileEncryptor $version, SHA256SUMS" </dev/null >/dev/null
    echo "== SHA256SUMS signed: $out/SHA256SUMS.minisig"
else
    echo "== SHA256SUMS not signed: FE_MINISIGN_KEY is not set"
fi
ls -l "$out"
