# Where a cross build's suites can run. A cross build runs them only where its
# emulator can start a program for the target: a tiny one is started first.
# A Linux program runs natively where this machine's kernel can start it (the
# 32-bit x86 one, on most x86-64 kernels), and under the toolchain's qemu-user
# elsewhere: qemu hides some of the kernel's limits. A kernel without 32-bit
# support cannot start 32-bit Wine; there the 32-bit Windows suites run with
# each 32-bit process under qemu instead (wine32-qemu.cmake). Only where
# neither starts the probe are the suites skipped, with the reasons.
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
    string(REPLACE ";" " " loader "${CMAKE_CROSSCOMPILING_EMULATOR}")
    set(${why} "a tiny program run by `${loader}` ended with ${probe_exit} (${probe_output})"
        PARENT_SCOPE)
  endif()
endfunction()

function(zel_emulator_route skip_var)
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(skip "")
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(qemu ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(CMAKE_CROSSCOMPILING_EMULATOR env)
    zel_probe(native)
    if(NOT native)
      set(CMAKE_CROSSCOMPILING_EMULATOR "")
      set(route "natively")
    elseif(NOT qemu)
      set(skip "this machine cannot start the program (${native}), and no qemu-user was found for it")
    else()
      set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu})
      zel_probe(emulated)
      list(GET qemu 0 route)
      set(route "under ${route}")
      if(emulated)
        set(skip "this machine cannot start the program: natively, ${native}; under qemu, ${emulated}")
      endif()
    endif()
    if(NOT skip)
      message(STATUS "The ${CMAKE_SYSTEM_PROCESSOR} Linux suites run ${route}")
    endif()
  elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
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
