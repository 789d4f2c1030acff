# Cross-builds korven.exe for 64-bit Windows with MinGW-w64 (Debian package
# g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-windows --target korven
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVEN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVEN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVEN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVEN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVEN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test program runs the Windows programs it builds under Wine.
find_program(KORVEN_WINE NAMES wine wine64)
if(KORVEN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEN_WINE})
endif()
