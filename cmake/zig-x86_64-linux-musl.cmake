# Builds korven and its tests for x86_64 Linux with musl, statically, with
# Zig's Clang (the zig program from the environment variable ZIG). The
# programs run here as they are:
#   ZIG=/path/to/zig cmake --preset musl
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVEN_ZIG_TARGET x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
