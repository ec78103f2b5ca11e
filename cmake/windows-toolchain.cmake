# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (GCC), both for the libraries
# scripts/windows-deps.sh builds and for the program itself:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake ...
# The -posix compilers: the default ones use the win32 thread model, in which std::thread
# and std::jthread do not exist. Libraries are found in mingw-w64's own folder (zlib from
# libz-mingw-w64-dev) and in the prefix the script builds (QV_WINDOWS_DEPS in the
# environment, otherwise build/windows-deps of this source tree).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(qv_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${qv_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qv_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${qv_mingw}-windres)
set(CMAKE_AR ${qv_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${qv_mingw}-ranlib CACHE FILEPATH "")

if(DEFINED ENV{QV_WINDOWS_DEPS})
  set(QV_WINDOWS_DEPS $ENV{QV_WINDOWS_DEPS})
else()
  set(QV_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${qv_mingw} ${QV_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, in the machine's Wine prefix (tests/windows/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh)
