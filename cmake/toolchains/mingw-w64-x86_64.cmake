# Cross-compiles for 64-bit Windows; the row windows-x64 of cmake/targets.table.
set(ZEL_TARGET windows-x64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
