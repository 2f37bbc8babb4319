# The Linux program is built against the C library of Debian 11 (glibc 2.31)
# and that release's C++ runtime: it then asks for no symbol newer than
# GLIBC_2.28 and starts on every distribution from RHEL 8 and Debian 10 on. A
# program linked against the build machine's glibc asks for that glibc's
# newest symbols, and the static libstdc++ and libgcc_eh of a newer GCC bring
# in more (arc4random, __libc_single_threaded, _dl_find_object). Only the
# program is built so; the tests link with the build machine's libraries.
#
# libgcc itself stays the compiler's own: the resolvers of the complement
# kernel's clones read its processor table, whose layout is the compiler's.
#
# Configuring never fetches. `scripts/fetch-sysroot ARCH` puts the root,
# pinned by cmake/sysroot.lock, in a cache of the machine's; this only reads
# it. ZEL_GLIBC_BASELINE is ON where the build must hold to the floor (the
# packages: scripts/package and scripts/test-all ask for it), AUTO where it
# should when the root is there (the release presets, so that the Quick start
# builds offline on a new machine), OFF for this machine's C library.
#
# Sets ZEL_GLIBC_FLOOR to the oldest glibc the program then needs (the floor
# column of cmake/targets.table), or to nothing. Where it is set, the target
# zel_floor carries the root to any program that links it (zel, and every
# program on GLib through zel_glib, whose GLib comes from the same root), and
# ZEL_FLOOR_ROOT and ZEL_FLOOR_MULTIARCH name the root and its library folder.
set(ZEL_GLIBC_BASELINE OFF CACHE STRING
    "Build the Linux program against Debian 11's C library: ON, OFF, or AUTO (where it has been fetched)")
set_property(CACHE ZEL_GLIBC_BASELINE PROPERTY STRINGS ON OFF AUTO)
set(ZEL_GLIBC_FLOOR "")
string(TOUPPER "${ZEL_GLIBC_BASELINE}" wanted)
if(WIN32 OR NOT ZEL_TARGET_FLOOR OR NOT wanted MATCHES "^(ON|AUTO|TRUE|YES|1)$")
  return()
endif()

set(ZEL_SYSROOT "" CACHE PATH "The fetched root to build against; empty for the one cmake/sysroot.lock pins")
if(ZEL_SYSROOT)
  set(root "")
  if(EXISTS ${ZEL_SYSROOT}/root)
    set(root ${ZEL_SYSROOT})
  endif()
else()
  include(${PROJECT_SOURCE_DIR}/cmake/sysroot.cmake)
  zel_fetched(${ZEL_DEBIAN_ARCH} root)
endif()
if(NOT root)
  set(step "scripts/fetch-sysroot ${ZEL_DEBIAN_ARCH}")
  if(wanted STREQUAL "AUTO")
    message(STATUS "Built against this machine's C library: `${step}` fetches Debian 11's, for glibc 2.28 and later")
    return()
  endif()
  message(FATAL_ERROR "Debian 11's C library for ${ZEL_DEBIAN_ARCH} is not fetched: run `${step}`")
endif()
set(root ${root}/root)
message(STATUS "Built against Debian 11's C library in ${root}")

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR multiarch STREQUAL "")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -print-multiarch names no library folder")
endif()
add_library(zel_floor INTERFACE)
target_compile_options(zel_core PRIVATE --sysroot=${root})
target_compile_options(zel_floor INTERFACE --sysroot=${root})
# The compiler looks in the build machine's library folder before the sysroot's;
# these come first. The root holds only Debian 11's static C++ runtime: the
# build machine's shared one would ask for its own newer symbol versions.
target_link_options(zel_floor INTERFACE --sysroot=${root} -B${root}/usr/lib/${multiarch} -L${root}/runtime
                                        -L${root}/usr/lib/${multiarch} -L${root}/lib/${multiarch}
                                        -static-libstdc++ -static-libgcc)
# What the newer compiler's inline code calls and that runtime lacks: once in
# each program, not again in the object libraries that a program links.
target_sources(zel_floor INTERFACE
  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${PROJECT_SOURCE_DIR}/src/cxx_runtime_floor.cpp>)
target_link_libraries(zel PRIVATE zel_floor)
set(ZEL_GLIBC_FLOOR ${ZEL_TARGET_FLOOR})
set(ZEL_FLOOR_ROOT ${root})
set(ZEL_FLOOR_MULTIARCH ${multiarch})
