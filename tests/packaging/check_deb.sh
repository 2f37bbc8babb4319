#!/usr/bin/env bash
# check_deb.sh BUILD VERSION ARCH: builds the .deb with CPack under a strict umask
# and checks its control data, its contents, its hardening and what lintian,
# Debian's own checker, says of it: nothing at all.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/translations.sh"
build=$1 version=$2 arch=$3
out=$work

(umask 077 && cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$out/zel_${version}_$arch.deb
[[ -f $deb ]] || fail "no $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == zel ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
# The C library, and GLib for the desktop launcher (libglib2.0-0t64 since Debian 13).
[[ $(field Depends) =~ ^libc6\ \(\>=\ ([0-9.]+)\)(,\ libglib2\.0-0(t64)?\ \(\>=\ [0-9.]+\)(\ \|\ libglib2\.0-0\ \(\>=\ 2\.56\))?)$ ]] ||
  fail "Depends: $(field Depends)"
depends=${BASH_REMATCH[1]}
[[ -z $(field Recommends) ]] || fail "Recommends: $(field Recommends)"
# The Caja and GNOME Files entries need these; no desktop is pulled onto a machine.
[[ $(field Suggests) == "caja-actions, python3-nautilus" ]] || fail "Suggests: $(field Suggests)"
# The configured home page and contact; without them no Homepage, and a
# Maintainer that reaches nobody, since Debian requires one.
cached() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
homepage=$(cached ZEL_HOMEPAGE) contact=$(cached ZEL_CONTACT)
[[ $(field Homepage) == "$homepage" ]] || fail "Homepage: $(field Homepage)"
[[ $(field Maintainer) == "${contact:-The zel authors <zel@example.invalid>}" ]] ||
  fail "Maintainer: $(field Maintainer)"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
expected=$(installed_files ./usr)
[[ $files == "$expected" ]] || fail "contents differ:"$'\n'"$files"
modes=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print $1, $6}')
[[ -z $modes ]] || fail "directories not 0755:"$'\n'"$modes"

# hardening-check fails fortify when no call has a buffer size the compiler
# knows, as in zel; the flag itself is checked in the build's commands.
dpkg-deb -x "$deb" "$out/root"
# dpkg must not install zel or its launcher where the C library lacks a
# symbol version they ask for.
programs=("$out/root/usr/bin/zel" "$out/root/usr/libexec/zel/zel-desktop")
newest=$(readelf --dyn-syms -W "${programs[@]}" | grep -oE 'GLIBC_[0-9.]+' | sort -V | tail -n1)
dpkg --compare-versions "$depends" ge "${newest#GLIBC_}" || fail "Depends on libc6 $depends, needs $newest"
hardening=$(hardening-check --nofortify --nocfprotection "${programs[@]}") ||
  fail "hardening-check:"$'\n'"$hardening"
grep -q -- -D_FORTIFY_SOURCE=2 "$build/build.ninja" || fail "not built with -D_FORTIFY_SOURCE=2"

tags=$(lintian --pedantic "$deb" 2>/dev/null) || fail "lintian failed:"$'\n'"$tags"
[[ -z $tags ]] || fail "lintian:"$'\n'"$tags"
echo "check_deb: ok"
