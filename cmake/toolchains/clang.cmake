# The fuzz preset's compiler: clang, whose libFuzzer the fuzz targets link.
# Where it is not installed, the system's compiler configures the build and
# cmake/fuzz.cmake leaves the targets out and says why; their runs skip.
find_program(ZEL_CLANGXX NAMES clang++)  # Debian: clang
if(ZEL_CLANGXX)
  set(CMAKE_CXX_COMPILER ${ZEL_CLANGXX})
endif()
