# Cross-compiles for IBM Z (big-endian) Linux (Debian's g++-s390x-linux-gnu).
set(ZEL_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZEL_DEBIAN_ARCH s390x)
set(ZEL_RPM_ARCH s390x)
set(ZEL_QEMU qemu-s390x-static)
# The archive no longer serves Debian 11 for s390x itself; its C library comes
# from Debian 11's s390x-cross packages instead, which every architecture's
# index holds (scripts/fetch-sysroot).
# qemu looks for the loader and the libraries under the cross root.
set(ZEL_QEMU_OPTIONS -L /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
