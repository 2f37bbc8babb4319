# The second route for the 32-bit Windows suites, where the kernel cannot
# start 32-bit programs: the same Wine, with each 32-bit process run by qemu's
# user-mode emulator. qemu-i386 comes from the cache that
# `scripts/fetch-sysroot qemu-i386` fills (configuring never fetches), and a copy of
# /usr/lib/wine with a wine-preloader of ours is put over the real one inside
# a private mount namespace (tests/qemu/wine.in).
#
# zel_wine32_under_qemu(EMULATOR WHY) sets EMULATOR to the route's command, or
# leaves it empty and says in WHY what stood in the way.
function(zel_wine32_under_qemu emulator why)
  set(${emulator} "" PARENT_SCOPE)
  set(dir ${CMAKE_BINARY_DIR}/qemu)
  foreach(tool unshare)
    find_program(ZEL_${tool} ${tool})
    if(NOT ZEL_${tool})
      set(${why} "${tool} not found" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(NOT EXISTS /usr/lib/wine/wine OR NOT EXISTS /usr/lib/wine/wine64)
    set(${why} "/usr/lib/wine holds no 32-bit and 64-bit loader (wine32:i386, wine64)" PARENT_SCOPE)
    return()
  endif()

  include(${PROJECT_SOURCE_DIR}/cmake/sysroot.cmake)
  zel_fetched(qemu-i386 fetched)
  if(NOT fetched)
    message(FATAL_ERROR "This kernel cannot start 32-bit programs, and the qemu-i386 that runs "
                        "them is not fetched: run `scripts/fetch-sysroot qemu-i386`")
  endif()
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${fetched}/qemu-i386 ${dir}/qemu-i386 SYMBOLIC)
  set(qemu ${dir}/qemu-i386)

  # A fresh copy at every configure: it must match the installed Wine.
  set(ZEL_QEMU_I386 ${qemu})
  set(ZEL_WINE32_LIB ${dir}/lib-wine)
  file(REMOVE_RECURSE ${ZEL_WINE32_LIB})
  file(COPY /usr/lib/wine/ DESTINATION ${ZEL_WINE32_LIB})
  configure_file(${PROJECT_SOURCE_DIR}/tests/qemu/wine-preloader.in ${ZEL_WINE32_LIB}/wine-preloader
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  configure_file(${PROJECT_SOURCE_DIR}/tests/qemu/wine.in ${dir}/wine
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # Beside the wine that the msi test is given, as with Wine's own loaders.
  file(CREATE_LINK /usr/lib/wine/wineserver ${dir}/wineserver SYMBOLIC)

  execute_process(COMMAND ${qemu} --version OUTPUT_VARIABLE version)
  string(REGEX MATCH "version [0-9.]+" version "${version}")
  set(ZEL_WINE32_QEMU_VERSION "${version}" PARENT_SCOPE)
  # The build's Wine settings, with our wine in place of the loader.
  set(command ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(POP_BACK command)
  list(APPEND command ${dir}/wine)
  set(${emulator} ${command} PARENT_SCOPE)
endfunction()
