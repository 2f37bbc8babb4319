# Cross-compiles for Linux on another processor with Debian's cross compilers
# (g++-TRIPLET), for the row of cmake/targets.table that the including file
# names in ZEL_TARGET: its processor, compilers, package architectures, and
# the qemu-user program that runs the tests where this machine cannot start
# the program itself (Debian: qemu-user-static, installed without its
# recommends, which register it for the whole machine).
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
zel_target(${ZEL_TARGET})
set(CMAKE_SYSTEM_NAME ${ZEL_TARGET_SYSTEM})
set(CMAKE_SYSTEM_PROCESSOR ${ZEL_TARGET_PROCESSOR})
set(ZEL_TRIPLET ${ZEL_TARGET_TRIPLET})
set(CMAKE_C_COMPILER ${ZEL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZEL_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZEL_DEBIAN_ARCH ${ZEL_TARGET_DEB} CACHE STRING "The Debian architecture of the packages")
set(ZEL_RPM_ARCH ${ZEL_TARGET_RPM} CACHE STRING "The RPM architecture of the packages")

# qemu looks for the loader and the libraries under the cross root, unless
# the including file says otherwise.
if(NOT DEFINED ZEL_QEMU_OPTIONS)
  set(ZEL_QEMU_OPTIONS -L /usr/${ZEL_TRIPLET})
endif()
# Without it the program still builds and packs; the tests say why they are skipped.
find_program(ZEL_QEMU_PROGRAM ${ZEL_TARGET_TESTS})
if(ZEL_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEL_QEMU_PROGRAM} ${ZEL_QEMU_OPTIONS})
endif()
