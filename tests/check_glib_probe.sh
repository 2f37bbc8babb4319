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
run() {  # COMMAND...: on a session bus of its own
  dbus-run-session -- env LD_LIBRARY_PATH="$libraries" "$@"
}
if (($# == 0)); then
  run "$probe"
else
  # Under an emulator, a probe that hangs is the emulator's fault: the native
  # builds run the same calls, and fail where they hang. qemu-i386 is one, on
  # a machine whose kernel starts no 32-bit program: the probe hangs there in
  # GLib's child watch, whose SIGCHLD its worker thread takes.
  status=0
  run timeout -s KILL 120 "$@" "$probe" || status=$?
  ((status != 137)) || skip "the probe hung under $1 and was stopped after 120 s"
  ((status == 0)) || exit "$status"
fi

# Where the root holds the program's own loader (a root of the target's own
# packages), once more wholly on the root: Debian 11's C library and GLib,
# as on the oldest systems the launcher is for.
interpreter=$(readelf -l "$probe" | sed -n 's/.*program interpreter: \(.*\)\]$/\1/p')
[[ -n $root && -e $root$interpreter ]] || exit 0
loader=$(readlink -f "$root$interpreter")
folders=$(for file in "$loader" "$libraries"/*; do dirname "$(readlink -f "$file")"; done | sort -u | paste -sd:)
echo "on the root's own C library:"
if (($# == 0)); then
  run "$loader" --library-path "$folders" "$probe"
else
  run "$1" -L "$root" "$probe"
fi
