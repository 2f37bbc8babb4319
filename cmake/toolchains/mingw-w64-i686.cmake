# Cross-compiles for 32-bit Windows; the row windows-x86 of cmake/targets.table.
set(ZEL_TARGET windows-x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
