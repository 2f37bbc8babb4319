# Where a cross build's suites can run. A cross build runs them only where its
# emulator can start a program for the target: a tiny one is started first. A
# kernel without 32-bit support cannot start 32-bit Wine; there the 32-bit
# suites run with each 32-bit process under qemu instead (wine32-qemu.cmake).
# Only where neither starts the probe are the suites skipped, with the reasons.
#
# zel_emulator_route(SKIP) sets SKIP to why the suites cannot run here, or to
# nothing, and CMAKE_CROSSCOMPILING_EMULATOR, in the caller's scope, to the
# route that runs them.

function(zel_probe why)
  unset(probe_exit CACHE)  # asked again at every configure: the machine may have changed
  try_run(probe_exit probe_built ${CMAKE_CURRENT_BINARY_DIR}/probe
          ${PROJECT_SOURCE_DIR}/tests/probe.cpp LINK_OPTIONS -static
          RUN_OUTPUT_VARIABLE probe_output)
  if(NOT probe_built)
    message(FATAL_ERROR "cannot build a program for ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(${why} "" PARENT_SCOPE)
  if(NOT probe_exit STREQUAL "0")
    string(STRIP "${probe_output}" probe_output)
    string(REPLACE "\n" " " probe_output "${probe_output}")
    list(GET CMAKE_CROSSCOMPILING_EMULATOR -1 loader)
    set(${why} "a tiny program run under ${loader} ended with ${probe_exit} (${probe_output})"
        PARENT_SCOPE)
  endif()
endfunction()

function(zel_emulator_route skip_var)
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(skip "")
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(skip "no emulator for ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}")
  elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    zel_probe(native)
    set(route "${bits}-bit Wine")
    if(native AND WIN32 AND bits EQUAL 32)
      include(${PROJECT_SOURCE_DIR}/cmake/wine32-qemu.cmake)
      zel_wine32_under_qemu(emulator qemu)
      if(emulator)
        set(native_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
        set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
        zel_probe(qemu)
        string(CONCAT route "Wine with 32-bit processes under qemu-i386 ${ZEL_WINE32_QEMU_VERSION}, "
               "as this kernel cannot start 32-bit programs (${native})")
        if(qemu)
          set(CMAKE_CROSSCOMPILING_EMULATOR ${native_emulator})
        endif()
      endif()
      if(qemu)
        string(CONCAT skip "this machine cannot start a 32-bit Windows program: natively, ${native}; "
               "under qemu, ${qemu}")
      endif()
    elseif(native)
      string(CONCAT skip "this machine cannot start a ${bits}-bit ${CMAKE_SYSTEM_NAME} program: "
             "${native}; a kernel without ${bits}-bit support cannot start the loader at all")
    endif()
    if(NOT skip)
      message(STATUS "The ${bits}-bit Windows suites run under ${route}")
    endif()
  endif()
  set(${skip_var} "${skip}" PARENT_SCOPE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR} PARENT_SCOPE)
endfunction()
