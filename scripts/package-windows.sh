#!/usr/bin/env bash
# Builds the Windows packages into out/windows/: for the 64-bit and the 32-bit build each an
# installer (FileEncryptor-VERSION-win64-setup.exe, FileEncryptor-VERSION-win32-setup.exe) and a
# portable zip of FileEncryptor.exe and fecrypt.exe (FileEncryptor-VERSION-win64-portable.zip,
# ...-win32-portable.zip). Release builds in build-win64-release/ and build-win32-release/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows package

version=$(sed -n 's/^project(FileEncryptor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$PWD/out/windows
mkdir -p "$out"

for arch in win64 win32; do
    case $arch in
    win64) triplet=x86_64-w64-mingw32 toolchain=cmake/mingw-w64-x86_64.cmake ;;
    win32) triplet=i686-w64-mingw32 toolchain=cmake/mingw-w64-i686.cmake ;;
    esac
    build=build-$arch-release
    echo "== $arch: build"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DFE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target FileEncryptor fecrypt

    stage=$out/stage-$arch
    rm -rf "$stage"
    mkdir -p "$stage"
    cp "$build/src/gui/win32/FileEncryptor.exe" "$build/src/cli/fecrypt.exe" "$stage/"
    "$triplet-strip" "$stage"/*.exe

    echo "== $arch: installer and portable zip"
    makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DARCH="$arch" -DSTAGE="$stage" \
        -DOUTFILE="$out/FileEncryptor-$version-$arch-setup.exe" packaging/windows/FileEncryptor.nsi
    rm -f "$out/FileEncryptor-$version-$arch-portable.zip"
    (cd "$stage" && zip -q -9 -X "$out/FileEncryptor-$version-$arch-portable.zip" \
        FileEncryptor.exe fecrypt.exe)
done
ls -l "$out"/*.exe "$out"/*.zip
