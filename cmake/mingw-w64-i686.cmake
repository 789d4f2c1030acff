# Cross-builds korven.exe for 32-bit Windows with MinGW-w64 (Debian package
# g++-mingw-w64-i686-posix):
#   cmake -S . -B build-windows-i686 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#   cmake --build build-windows-i686 --target korven
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KORVEN_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# The test program runs under Wine where Wine runs 32-bit programs. Debian's
# wine needs the loader of wine32:i386 (/usr/lib/wine/wine) for them; with
# only the 64-bit one it cannot, and the tests are skipped.
find_program(KORVEN_WINE NAMES wine)
if(KORVEN_WINE AND (EXISTS /usr/lib/wine/wine OR
                    NOT EXISTS /usr/lib/wine/wine64))
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEN_WINE})
endif()
