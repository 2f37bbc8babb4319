# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The posix thread model gives GoogleTest its std::mutex; static linking keeps
# the winpthread DLL away from the program.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run under 32-bit Wine (Debian's wine32:i386). Whether this machine
# can start a 32-bit program at all is probed before the suites are added.
find_program(ZEL_WINE wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ZEL_WINE)
  message(FATAL_ERROR "32-bit Wine not found: the tests of this build run under it "
                      "(dpkg --add-architecture i386; apt-get update; apt-get install wine32:i386)")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
