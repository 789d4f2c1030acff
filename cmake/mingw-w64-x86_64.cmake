# Cross-builds korven.exe for 64-bit Windows with MinGW-w64 (Debian package
# g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-windows --target korven
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVEN_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# The test program runs the Windows programs it builds under Wine.
find_program(KORVEN_WINE NAMES wine wine64)
if(KORVEN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEN_WINE})
endif()
