# Cross-compiles for 32-bit x86 Linux (Debian's g++-i686-linux-gnu); the row
# linux-i386 of cmake/targets.table.
set(ZEL_TARGET linux-i386)
# With -L /usr/i686-linux-gnu the cross loader reads this machine's
# ld.so.cache and mixes in its own i386 C library, and forked children spin:
# the machine's own i386 libraries (libc6:i386) serve whole instead.
set(ZEL_QEMU_OPTIONS "")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
