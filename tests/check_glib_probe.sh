#!/usr/bin/env bash
# check_glib_probe.sh root=[ROOT] [PROBE [EMULATOR...]]: runs the GLib probe
# on a session bus of its own, under the build's emulator; without PROBE,
# skips. Where the probe was built against a fetched root (ROOT), it runs with the
# root's GLib and what GLib needs from the root, and with the C library of
# the loader that starts it: the root's GLib is the oldest the build knows.
source "$(dirname "$0")/lib.sh"
root=${1#root=}
probe=${2:-}
[[ -n $probe ]] || skip "GLib's development files were not found when this build was configured"
shift 2
need dbus-run-session dbus-daemon

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
libraries=$work/lib
mkdir "$libraries"
if [[ -n $root ]]; then
  declare -A seen
  pending=($(needed "$probe"))
  while ((${#pending[@]})); do
    name=${pending[0]}
    pending=("${pending[@]:1}")
    [[ -z ${seen[$name]:-} ]] || continue
    seen[$name]=1
    # The C library's own: the loader's, which the root's may not match.
    [[ ! $name =~ ^(libc|libm|libpthread|libdl|librt|libresolv)\.so|^ld ]] || continue
    file=$(find "$root/lib" "$root/usr/lib" -maxdepth 2 -name "$name" -print -quit)
    [[ -n $file ]] || fail "$name, which the probe needs, is not in $root"
    ln -s "$file" "$libraries/$name"
    pending+=($(needed "$file"))
  done
  echo "from the root: $(ls "$libraries" | tr '\n' ' ')"
fi
if (($# == 0)); then
  dbus-run-session -- env LD_LIBRARY_PATH="$libraries" "$probe"
  exit
fi
# Under an emulator, a probe that hangs is the emulator's fault: the native
# builds run the same calls, and fail where they hang. qemu-i386 is one, on
# a machine whose kernel starts no 32-bit program: the probe hangs there in
# GLib's child watch, whose SIGCHLD its worker thread takes.
status=0
dbus-run-session -- env LD_LIBRARY_PATH="$libraries" timeout -s KILL 120 "$@" "$probe" || status=$?
((status != 137)) || skip "the probe hung under $1 and was stopped after 120 s"
exit "$status"
