# Cross-compiles for 32-bit Arm (hard float) Linux (Debian's g++-arm-linux-gnueabihf).
set(ZEL_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZEL_DEBIAN_ARCH armhf)
set(ZEL_RPM_ARCH armv7hl)
set(ZEL_QEMU qemu-arm-static)
# qemu looks for the loader and the libraries under the cross root.
set(ZEL_QEMU_OPTIONS -L /usr/arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
