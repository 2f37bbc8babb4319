# Cross-compiles for IBM Z (big-endian) Linux (Debian's g++-s390x-linux-gnu); the row linux-s390x of cmake/targets.table.
set(ZEL_TARGET linux-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
