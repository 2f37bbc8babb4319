#!/usr/bin/env bash
# check_zip.sh BUILD VERSION: builds the Windows .zip with CPack from the x64
# build (which takes the x86 build's install along) and checks its listing.
set -euo pipefail
build=$1 version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "check_zip: $*" >&2; exit 1; }

(cd "$build" && cpack -G ZIP -B "$out" >/dev/null)
zip=$out/zel-$version-windows.zip
[[ -f $zip ]] || fail "no $zip"
listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
top=zel-$version-windows
expected=$(printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/x64/zel.exe" "$top/x86/zel.exe")
[[ $listing == "$expected" ]] || fail "listing differs:"$'\n'"$listing"
echo "check_zip: ok"
