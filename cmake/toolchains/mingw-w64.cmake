# Cross-compiles for Windows with Debian's mingw-w64 (g++-mingw-w64-i686,
# g++-mingw-w64-x86-64), for the row of cmake/targets.table that the including
# file names in ZEL_TARGET. The tests run under Wine of the row's bits.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
zel_target(${ZEL_TARGET})
set(CMAKE_SYSTEM_NAME ${ZEL_TARGET_SYSTEM})
set(CMAKE_SYSTEM_PROCESSOR ${ZEL_TARGET_PROCESSOR})

# The posix thread model gives GoogleTest its std::mutex; static linking keeps
# the winpthread DLL away from the program.
set(CMAKE_C_COMPILER ${ZEL_TARGET_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEL_TARGET_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEL_TARGET_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(ZEL_TARGET_TESTS STREQUAL "wine32")
  # Debian's wine32:i386. Whether this machine can start a 32-bit program at
  # all is probed before the suites are added.
  find_program(ZEL_WINE wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT ZEL_WINE)
    message(FATAL_ERROR "32-bit Wine not found: the tests of this build run under it "
                        "(dpkg --add-architecture i386; apt-get update; apt-get install wine32:i386)")
  endif()
else()
  find_program(ZEL_WINE wine64 PATHS /usr/lib/wine)
  if(NOT ZEL_WINE)
    message(FATAL_ERROR "wine64 not found: the tests of this build run under Wine (apt-get install wine64)")
  endif()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
