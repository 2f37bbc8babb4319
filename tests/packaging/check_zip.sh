#!/usr/bin/env bash
# check_zip.sh BUILD VERSION: builds the Windows .zip with CPack from the x64
# build (which takes the x86 build's install along) and checks its listing.
source "$(dirname "$0")/../lib.sh"
build=$1 version=$2
out=$work

(cd "$build" && cpack -G ZIP -B "$out" >/dev/null)
zip=$out/zel-$version-windows.zip
[[ -f $zip ]] || fail "no $zip"
listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
top=zel-$version-windows
expected=$(printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/x64/zel.exe" "$top/x86/zel.exe")
[[ $listing == "$expected" ]] || fail "listing differs:"$'\n'"$listing"
echo "check_zip: ok"
