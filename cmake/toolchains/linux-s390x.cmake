# Cross-compiles for IBM Z (big-endian) Linux (Debian's g++-s390x-linux-gnu).
set(ZEL_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZEL_DEBIAN_ARCH s390x)
set(ZEL_RPM_ARCH s390x)
set(ZEL_QEMU qemu-s390x-static)
# Debian 11 is served for amd64, arm64, armhf and i386 only (its long-term
# support covers those), so this program is built against Debian 12's glibc
# (the preset turns ZEL_GLIBC_BASELINE off) and needs glibc 2.34 or later.
# qemu looks for the loader and the libraries under the cross root.
set(ZEL_QEMU_OPTIONS -L /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
