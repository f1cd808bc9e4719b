# Shared by the two mingw-w64 toolchain files.

# A static build: the .exe files need no libgcc, libstdc++ or winpthread DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows keeps the stack 16-byte aligned at most (4 bytes on 32-bit), and GCC spills 256- and
# 512-bit registers with aligned moves all the same; the assembler turns them into unaligned
# ones, which cost nothing on aligned data.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Test programs run under Wine, in a Wine prefix of this build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
