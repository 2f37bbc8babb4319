# Cross-compiles for Linux on another processor with Debian's cross compilers
# (g++-TRIPLET). The including file sets ZEL_TRIPLET, CMAKE_SYSTEM_PROCESSOR,
# the package architectures and the qemu-user program that runs the tests
# where this machine cannot start the program itself (Debian: qemu-user-static,
# installed without its recommends, which register it for the whole machine).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZEL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZEL_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZEL_DEBIAN_ARCH ${ZEL_DEBIAN_ARCH} CACHE STRING "The Debian architecture of the packages")
set(ZEL_RPM_ARCH ${ZEL_RPM_ARCH} CACHE STRING "The RPM architecture of the packages")

# Without it the program still builds and packs; the tests say why they are skipped.
find_program(ZEL_QEMU_PROGRAM ${ZEL_QEMU})
if(ZEL_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEL_QEMU_PROGRAM} ${ZEL_QEMU_OPTIONS})
endif()
