# The Linux program is built against the C library of Debian 11 (glibc 2.31)
# and that release's C++ runtime, unpacked into the build folder: it then asks
# for no symbol newer than GLIBC_2.28 and starts on every distribution from
# RHEL 8 and Debian 10 on. A program linked against the build machine's glibc
# asks for that glibc's newest symbols, and the static libstdc++ and libgcc_eh
# of a newer GCC bring in more (arc4random, __libc_single_threaded,
# _dl_find_object). Only the program is built so; the tests link with the
# build machine's libraries.
#
# libgcc itself stays the compiler's own: the resolvers of the complement
# kernel's clones read its processor table, whose layout is the compiler's.
option(ZEL_GLIBC_BASELINE "Build the Linux program against Debian 11's C library" OFF)
if(WIN32 OR NOT ZEL_GLIBC_BASELINE)
  return()
endif()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(root ${CMAKE_BINARY_DIR}/glibc-baseline)
set(packages libc6 libc6-dev linux-libc-dev libgcc-10-dev libstdc++-10-dev)
# The root names the packages it holds; another list is fetched anew.
set(fetched "")
if(EXISTS ${root}/fetched)
  file(READ ${root}/fetched fetched)
endif()
if(NOT fetched STREQUAL "${packages}")
  message(STATUS "Fetching Debian 11's C library for ${ZEL_DEBIAN_ARCH}")
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-debs bullseye ${ZEL_DEBIAN_ARCH}
                          ${root} ${packages}
                  RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "Debian 11's C library could not be fetched for ${ZEL_DEBIAN_ARCH}; "
                        "configure with -DZEL_GLIBC_BASELINE=OFF to build against this machine's")
  endif()
  # libstdc++ and the unwinder from Debian 11's GCC, apart from its libgcc.
  # (GCC's folder is named for the processor, i686 where Debian says i386.)
  file(GLOB gcc_dir ${root}/usr/lib/gcc/*/10)
  file(MAKE_DIRECTORY ${root}/runtime)
  foreach(library libstdc++.a libgcc_eh.a)
    if(NOT EXISTS ${gcc_dir}/${library})
      message(FATAL_ERROR "Debian 11's GCC has no ${library} in ${root}/usr/lib/gcc")
    endif()
    file(CREATE_LINK ${gcc_dir}/${library} ${root}/runtime/${library} SYMBOLIC)
  endforeach()
  file(WRITE ${root}/fetched "${packages}")
endif()

foreach(target zel_core zel)
  target_compile_options(${target} PRIVATE --sysroot=${root})
endforeach()
# The compiler looks in the build machine's library folder before the sysroot's;
# these come first.
target_link_options(zel PRIVATE --sysroot=${root} -B${root}/usr/lib/${multiarch} -L${root}/runtime
                                -L${root}/usr/lib/${multiarch} -L${root}/lib/${multiarch})
