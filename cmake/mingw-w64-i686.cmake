# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (posix thread model, for std::thread
# and std::mutex) and runs what it built under Wine:
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
# Named so that the x86 checks of the build (AES-NI and VAES files) hold for this target too.
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FE_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
