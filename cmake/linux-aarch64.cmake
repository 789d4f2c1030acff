# Cross-builds korven for 64-bit ARM Linux with GCC (Debian package
# g++-aarch64-linux-gnu); the tests run under qemu-user:
#   cmake -S . -B build-linux-aarch64 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
#   cmake --build build-linux-aarch64 --target korven
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KORVEN_GNU_TRIPLET aarch64-linux-gnu)
set(KORVEN_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
