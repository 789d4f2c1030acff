# What the toolchain files for other Linux processors share. They set
# KORVEN_GNU_TRIPLET (the cross compilers' prefix, also the folder of the
# target's C library under /usr), KORVEN_QEMU (the user-mode emulator of
# the processor) and CMAKE_SYSTEM_PROCESSOR before including it. On Debian 12
# the cross compilers and g++-multilib (the i686 preset) exclude each other.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${KORVEN_GNU_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVEN_GNU_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVEN_GNU_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run under qemu-user (Debian package qemu-user or
# qemu-user-static), which takes the target's dynamic loader and libraries
# from the cross compiler's folder. Without it they are built, not run.
find_program(KORVEN_QEMU_PROGRAM NAMES ${KORVEN_QEMU} ${KORVEN_QEMU}-static)
if(KORVEN_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${KORVEN_QEMU_PROGRAM} -L /usr/${KORVEN_GNU_TRIPLET})
endif()
