#!/usr/bin/env bash
# check_debian11.sh BUILD VERSION: installs the .deb with dpkg in a Debian 11
# root (glibc 2.31, the oldest release the archive serves) and converts a file
# there with the installed zel, and once more through the installed launcher,
# as a file manager starts it, with no session bus. The root holds what the
# package depends on and no more, and is made once and kept in the build
# folder.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/debian11_root.sh"
build=$1 version=$2
need_root "dpkg in a chroot"

cache=$build/debian11.tar
debian11_root "$cache" libglib2.0-0

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
mkdir "$work/root"
tar -xf "$cache" -C "$work/root"
cp "$work/out/zel_${version}_$(dpkg --print-architecture).deb" "$work/root/tmp/zel.deb"
chroot "$work/root" dpkg -i /tmp/zel.deb >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
printf 'zel\0\377\n' >"$work/root/tmp/sample"
chroot "$work/root" /usr/bin/zel /tmp/sample || fail "zel failed in Debian 11"
# 255 minus each byte of the sample.
printf '\205\232\223\377\0\365' | cmp -s - "$work/root/tmp/sample.zel" || fail "wrong bytes in Debian 11"
# The launcher starts on Debian 11's C library and GLib, and runs zel.
chroot "$work/root" env -u DBUS_SESSION_BUS_ADDRESS /usr/libexec/zel/zel-desktop -- /tmp/sample.zel ||
  fail "zel-desktop failed in Debian 11"
cmp -s "$work/root/tmp/sample" "$work/root/tmp/sample.zel.zel" || fail "wrong bytes from zel-desktop in Debian 11"
echo "check_debian11: ok, $(chroot "$work/root" dpkg-query -W -f '${Version}' libc6)"
