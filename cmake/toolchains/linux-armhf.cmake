# Cross-compiles for 32-bit Arm (hard float) Linux (Debian's g++-arm-linux-gnueabihf); the row linux-armhf of cmake/targets.table.
set(ZEL_TARGET linux-armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
