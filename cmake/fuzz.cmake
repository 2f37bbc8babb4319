# Fuzz targets: programs that libFuzzer feeds generated inputs, each checking
# the promises of one part of zel against whatever it is given. They are
# built by the fuzz preset, with clang (cmake/toolchains/clang.cmake), and
# the full tier runs each for a minute from its seeds.
#
# zel_fuzz(NAME SOURCE... [LINK TARGET...] [NEEDS VAR...] [PLANTED]), one line in
# tests/CMakeLists.txt for each target: tests/fuzz/NAME.cpp, which defines
# LLVMFuzzerTestOneInput, built with the SOURCEs it checks (their folders on
# its include path) and linked with the LINK targets they use; without one
# of the NEEDS variables the run is skipped and says which; its seeds, checked in, in tests/fuzz/NAME/; its run, the
# test fuzz_NAME. Inputs that the run finds new go to the build's
# fuzz/NAME/, never to the seeds, and one that breaks a promise is kept as
# fuzz/NAME-crash-..., which the program reads again when given it. An input
# that breaks a promise fails the run (exit status 1): libFuzzer's own status
# for it, 77, is what every test says when it skips. PLANTED: a target whose
# seeds break its promise, for the harness's own test (fuzz_harness), which
# runs it as the fuzz preset would and expects it to fail; never run itself.
option(ZEL_FUZZ "Build the fuzz targets and register their runs (clang with libFuzzer)" OFF)

if(ZEL_FUZZ)
  # What the fuzz preset builds: the targets alone.
  add_custom_target(zel_fuzz)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(ZEL_CLANG ${CMAKE_CXX_COMPILER})
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
    check_cxx_source_compiles([[
      #include <cstddef>
      #include <cstdint>
      extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }]]
      ZEL_LIBFUZZER)
    unset(CMAKE_REQUIRED_FLAGS)
    if(NOT ZEL_LIBFUZZER)
      set_property(GLOBAL APPEND PROPERTY ZEL_LEFT_OUT
                   "the fuzz targets: clang cannot link libFuzzer (Debian: libclang-rt-14-dev, for clang 14)")
    endif()
  else()
    set_property(GLOBAL APPEND PROPERTY ZEL_LEFT_OUT
                 "the fuzz targets: clang++ was not found (Debian: clang)")
  endif()
endif()

function(zel_fuzz name)
  if(NOT ZEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "PLANTED" "" "LINK;NEEDS")
  set(needs_met ON)
  foreach(variable IN LISTS arg_NEEDS)
    if(NOT ${variable})
      set(needs_met OFF)
    endif()
  endforeach()
  set(here ${PROJECT_SOURCE_DIR}/tests/fuzz)
  set(found ${CMAKE_BINARY_DIR}/fuzz/${name})
  if(ZEL_CLANG AND ZEL_LIBFUZZER AND needs_met)
    # The checked sources are compiled here, not taken from their libraries,
    # so that the sanitizers and libFuzzer's coverage reach into them.
    add_executable(fuzz_${name} ${here}/${name}.cpp ${arg_UNPARSED_ARGUMENTS})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    foreach(source IN LISTS arg_UNPARSED_ARGUMENTS)
      get_filename_component(folder ${source} DIRECTORY)
      target_include_directories(fuzz_${name} PRIVATE ${folder})
    endforeach()
    target_link_libraries(fuzz_${name} PRIVATE ${arg_LINK})
    set(sanitizers -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
                   -fno-omit-frame-pointer)
    target_compile_options(fuzz_${name} PRIVATE ${sanitizers})
    target_link_options(fuzz_${name} PRIVATE ${sanitizers})
    add_dependencies(zel_fuzz fuzz_${name})
    file(MAKE_DIRECTORY ${found})
  endif()
  # Inputs of 512 bytes at most, shown in a few KiB, keep a run at thousands
  # of inputs a second; a name of that length has every kind of escape and
  # character many times over.
  set(tier full)
  set(label fuzz)
  if(arg_PLANTED)
    set(tier planted)
    set(label planted)
  endif()
  zel_test(fuzz_${name} ${tier} host tools NEEDS ZEL_LIBFUZZER ZEL_CLANG ${arg_NEEDS} PROPERTIES TIMEOUT 180
           COMMAND $<TARGET_FILE:fuzz_${name}> -max_total_time=60 -max_len=512 -timeout=10
                   -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1
                   -artifact_prefix=${found}- ${found} ${here}/${name})
  # The fuzz preset's tests, run or skipped.
  set_property(TEST fuzz_${name} APPEND PROPERTY LABELS ${label})
endfunction()
