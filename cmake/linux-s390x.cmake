# Cross-builds korven for 64-bit IBM Z Linux, a big-endian processor, with
# GCC (Debian package g++-s390x-linux-gnu); the tests run under qemu-user:
#   cmake -S . -B build-linux-s390x \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake
#   cmake --build build-linux-s390x --target korven
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KORVEN_GNU_TRIPLET s390x-linux-gnu)
set(KORVEN_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
