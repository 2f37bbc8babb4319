#!/usr/bin/env bash
# check_debian11_suite.sh BUILD SOURCE: builds zel and its tests from SOURCE
# as the README says, in a Debian 11 root (GCC 10, glibc 2.31, CMake 3.18),
# and runs the end-to-end suite there as root, with /proc, /sys and /dev
# mounted in the root and the root a mount point of its own, as a container
# has it; then once more with /proc taken away. The root is made once and kept in the build folder.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/debian11_root.sh"
build=$1 source=$2
need_root "building and testing in a chroot"
need unshare util-linux

# fusefat and dosfstools for the FAT volume that keeps no modes.
debian11_root "$build/debian11-build.tar" g++ cmake make libgtest-dev fusefat dosfstools
root=$work/root
mkdir "$root"
tar -xf "$build/debian11-build.tar" -C "$root"
# The sources as they are, without their build folders.
mkdir "$root/src"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$root/src" -xf -

# The mounts live in a namespace of this test's own and end with it.
unshare --mount --propagation private bash -Eeuo pipefail -c '
  root=$1
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  chroot "$root" sh -ec "
    cd /src
    cmake -S . -B build >/build.log 2>&1 || { cat /build.log; exit 1; }
    cmake --build build -j 2 >>/build.log 2>&1 || { tail -n 40 /build.log; exit 1; }
    echo \"glibc \$(ldd --version | head -n1 | sed \"s/.* //\"), \$(g++ --version | head -n1), \$(cmake --version | head -n1)\"
    build/tests/zel_e2e_tests --gtest_filter=-Large.* --gtest_brief=1
  "
  # Once more without /proc, as a plain build root may have it: every case
  # that needs it says so and skips.
  umount "$root/proc"
  chroot "$root" sh -ec "
    [ ! -e /proc/self ] || { echo \"/proc is still mounted\"; exit 1; }
    echo \"without /proc:\"
    cd /src && build/tests/zel_e2e_tests --gtest_filter=-Large.* --gtest_brief=1
  "
' check_debian11_suite "$root" || fail "the end-to-end suite failed in Debian 11"
