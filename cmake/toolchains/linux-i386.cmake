# Cross-compiles for 32-bit x86 Linux (Debian's g++-i686-linux-gnu).
set(ZEL_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZEL_DEBIAN_ARCH i386)
set(ZEL_RPM_ARCH i686)
set(ZEL_QEMU qemu-i386-static)
# With -L /usr/i686-linux-gnu the cross loader reads this machine's
# ld.so.cache and mixes in its own i386 C library, and forked children spin:
# the machine's own i386 libraries (libc6:i386) serve whole instead.
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
