# Builds korven for macOS with Zig's Clang (the zig program from the
# environment variable ZIG), for the processor KORVEN_MACOS_ARCH: x86_64
# or aarch64. The program is compiled and linked, not run:
#   ZIG=/path/to/zig cmake --preset macos-aarch64
set(KORVEN_MACOS_ARCH "" CACHE STRING "The Mac's processor: x86_64 or aarch64")
if(NOT KORVEN_MACOS_ARCH MATCHES "^(x86_64|aarch64)$")
  message(FATAL_ERROR "Set KORVEN_MACOS_ARCH to x86_64 or aarch64")
endif()
# And in the checks' own small projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVEN_MACOS_ARCH)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${KORVEN_MACOS_ARCH})
set(KORVEN_ZIG_TARGET ${KORVEN_MACOS_ARCH}-macos)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
# The system headers that Zig's macOS set lacks (zig-macos-include/).
set(CMAKE_CXX_FLAGS_INIT "-idirafter ${CMAKE_CURRENT_LIST_DIR}/zig-macos-include")
