#!/usr/bin/env bash
# check_deb.sh BUILD VERSION: builds the .deb with CPack and checks its control
# data and contents with dpkg-deb.
set -euo pipefail
build=$1 version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$out/zel_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == zel ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Architecture) == $(dpkg --print-architecture) ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Description) ]] || fail "no Description"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$'./usr/bin/zel\n./usr/share/applications/zel.desktop\n./usr/share/man/man1/zel.1'
[[ $files == "$expected" ]] || fail "contents differ:"$'\n'"$files"
echo "check_deb: ok"
