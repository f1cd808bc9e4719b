#!/usr/bin/env bash
# Builds the libraries below the windows and their tests as 32-bit x86 Linux programs
# (g++ -m32, in build-i386/, cmake/linux-i386.cmake) and runs them under qemu-i386 user mode
# with an emulated CPU that offers no VAES (QEMU_CPU=max,-vaes, cmake/qemu-i386-run.sh), once
# at each AES level it offers: AES-NI (what it detects), then the table code for the suites
# that encrypt (FE_AES_LEVEL=tables; the AES suite runs both levels in every pass). These are
# the code paths a 32-bit Windows build shares: 32-bit size_t, 64-bit file sizes on a 32-bit
# build, the AES-NI code with eight vector registers, 32-bit stack alignment. Part of ./test;
# needs `scripts/deps.sh i386`. Skipped, with the reason, where qemu-i386 cannot run the
# programs.
#   FE_I386_JOBS  parallel tests (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${FE_I386_JOBS:-$(nproc)}
export CTEST_OUTPUT_ON_FAILURE=1
started=$(date +%s)
dir=build-i386

echo "== Linux i386: build in $dir (g++ -m32)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake >/dev/null
cmake --build "$dir" -j "$jobs"
built=$(date +%s)

# qemu-user may be missing, or unable to run here (no /proc, a kernel that refuses its
# memory layout): asked once, by listing the tests of one small program.
why=""
probe=$dir/tests/stream/fe_stream_tests
if ! command -v qemu-i386 >/dev/null; then
    why="qemu-i386 is not installed (package qemu-user)"
elif ! out=$(timeout 120 cmake/qemu-i386-run.sh "$probe" --gtest_list_tests 2>&1); then
    why=$(printf '%s\n' "$out" | head -n 1)
    why="running a 32-bit test program under qemu-i386 failed: ${why:-no reason given}"
fi
if [ -n "$why" ]; then
    echo "SKIPPED: the 32-bit Linux tests did not run on this machine: $why." \
         "The 32-bit build itself succeeded."
    exit 0
fi

# The slow test (more than 4 GiB through one ECB call) belongs here most of all: on a 32-bit
# build those counts no longer fit a size_t.
echo "== Linux i386: tests under qemu-i386 (AES-NI)"
ctest --test-dir "$dir" -j "$jobs"
echo "== Linux i386: the encrypting suites under qemu-i386 with the table code"
FE_AES_LEVEL=tables ctest --test-dir "$dir" -j "$jobs" -LE slow \
    -R '^(AesStreamEcb|FileCipher|Cases/FecryptOracle|Cases/FecryptRoundTrip)'
# A 32-bit build on a CPU whose VAES misbehaves falls back by FE_AES_LEVEL=aesni: here the
# emulated CPU offers the VAES that qemu computes wrongly, and the cap keeps the files right.
echo "== Linux i386: a CPU with a faulty VAES, capped by FE_AES_LEVEL=aesni"
QEMU_CPU=max FE_AES_LEVEL=aesni ctest --test-dir "$dir" -j "$jobs" \
    -R '^(AesStreamEcb[.]|FileCipher|FecryptTest|AesCpu[.]EnvironmentCapsTheLevel)'
# qemu 7.2 gets VAES wrong, so the emulation never checks the VAES code of a 32-bit build.
# Where this kernel runs 32-bit programs itself, the AES suites run natively too, at every
# level the real CPU offers. (Not where binfmt_misc hands i386 programs to qemu: that would
# be the emulation again.)
native=1
for entry in /proc/sys/fs/binfmt_misc/*; do
    if grep -qs '^interpreter .*qemu-i386' "$entry" && grep -qsx enabled "$entry"; then
        native=0
    fi
done
if [ $native = 1 ] && "$probe" --gtest_list_tests >/dev/null 2>&1; then
    echo "== Linux i386: the AES suites natively (this kernel runs 32-bit programs)"
    for t in aes/aes_tests cipher/fe_cipher_tests cipher/fe_key_residue_tests; do
        "$dir/tests/$t" --gtest_brief=1
    done
    FE_AES_LEVEL=aesni "$dir/tests/aes/aes_tests" --gtest_brief=1 \
        --gtest_filter=AesCpu.EnvironmentCapsTheLevel
else
    echo "NOTE: 32-bit programs do not run natively here: the VAES code of the 32-bit" \
         "build was not run (qemu's VAES is wrong, so the emulated CPU offers none)."
fi
echo "== Linux i386 part took $(($(date +%s) - started)) s (build $((built - started)) s)"
