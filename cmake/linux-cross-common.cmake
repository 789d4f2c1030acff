# What the toolchain files for other Linux processors share. They set
# KORVEN_GNU_TRIPLET (the cross compilers' prefix, also the folder of the
# target's C library under /usr), KORVEN_QEMU (the user-mode emulator of
# the processor) and CMAKE_SYSTEM_PROCESSOR before including it. On Debian 12
# the cross compilers and g++-multilib (the i686 preset) exclude each other.
set(CMAKE_SYSTEM_NAME Linux)

# Where the cross compiler's Debian packages were unpacked (dpkg-deb -x)
# instead of installed, as beside g++-multilib; empty for the installed
# compiler. Its binutils then need their libraries on LD_LIBRARY_PATH
# (<root>/usr/lib/x86_64-linux-gnu).
set(KORVEN_CROSS_ROOT "$ENV{KORVEN_CROSS_ROOT}" CACHE PATH
  "Where the cross compiler's packages were unpacked; empty if installed")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVEN_CROSS_ROOT)
if(KORVEN_CROSS_ROOT)
  set(CMAKE_SYSROOT ${KORVEN_CROSS_ROOT})
  set(compilers ${KORVEN_CROSS_ROOT}/usr/bin/)
else()
  set(compilers "")
endif()
set(target_root ${KORVEN_CROSS_ROOT}/usr/${KORVEN_GNU_TRIPLET})

set(CMAKE_C_COMPILER ${compilers}${KORVEN_GNU_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${compilers}${KORVEN_GNU_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH ${target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run under qemu-user (Debian package qemu-user or
# qemu-user-static), which takes the target's dynamic loader and libraries
# from the cross compiler's folder. Without it they are built, not run.
find_program(KORVEN_QEMU_PROGRAM NAMES ${KORVEN_QEMU} ${KORVEN_QEMU}-static)
if(KORVEN_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEN_QEMU_PROGRAM} -L ${target_root})
endif()
