# Cross-compiles for 64-bit Arm Linux (Debian's g++-aarch64-linux-gnu).
set(ZEL_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZEL_DEBIAN_ARCH arm64)
set(ZEL_RPM_ARCH aarch64)
set(ZEL_QEMU qemu-aarch64-static)
# qemu looks for the loader and the libraries under the cross root.
set(ZEL_QEMU_OPTIONS -L /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
