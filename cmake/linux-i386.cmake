# Builds the libraries below the windows (platform, stream, AES, cipher, batch, fecrypt) and
# their tests as 32-bit x86 Linux programs with the host's compiler (g++-multilib) and runs
# them under qemu-i386 user mode (cmake/qemu-i386-run.sh), for machines whose kernel runs no
# 32-bit code. The code paths a 32-bit Windows build shares with them: 32-bit size_t, 64-bit
# file sizes on a 32-bit build, the AES-NI code with eight vector registers, 32-bit stacks.
#   cmake -S . -B build-i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake
set(CMAKE_SYSTEM_NAME Linux)
# Named so that the x86 checks of the build (AES-NI and VAES files) hold for this target too.
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Without the i386 architecture Debian offers no 32-bit libattr, libacl, OpenSSL or Qt: the
# window is left out, and the tests take their AES oracle from the host's `openssl` command.
set(FE_BUILD_GUI OFF CACHE BOOL "Build the Qt window (needs Qt 6 Widgets)")
set(FE_WITH_LIBATTR OFF CACHE BOOL "Link libattr, and libacl for the tests (Linux)")
# Nor libgcrypt: age files are recognised and refused in this build, their tests left out.
set(FE_WITH_AGE OFF CACHE BOOL "Read and write age files (needs libgcrypt)")

# Libraries are looked for in the 32-bit folders only, programs on the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-i386-run.sh)
