#!/bin/sh
# Runs a 32-bit x86 Linux program under qemu-i386 user mode, for the build and ctest of the
# 32-bit test build (CMAKE_CROSSCOMPILING_EMULATOR of cmake/linux-i386.cmake).
#   QEMU_CPU  the emulated processor (default max,-vaes: qemu 7.2 computes VAES wrongly, so
#             the emulated CPU must not offer it; AES-NI and the table code are right)
export QEMU_CPU="${QEMU_CPU:-max,-vaes}"
exec qemu-i386 "$@"
