# Cross-compiles for 64-bit Arm Linux (Debian's g++-aarch64-linux-gnu); the row linux-arm64 of cmake/targets.table.
set(ZEL_TARGET linux-arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
