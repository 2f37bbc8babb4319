#!/usr/bin/env bash
# check_reproducible.sh SOURCE: runs scripts/package without keys on SOURCE's
# last commit from two clones at different paths and expects the same bytes in
# every package (a .deb and an .rpm for each of five architectures), the four MSIs and both zel.exe, and a line for each unsigned
# step.
source "$(dirname "$0")/../lib.sh"
source=$1

commit=$(git -C "$source" rev-parse HEAD)
for clone in one two/deeper; do
  git clone -q "$source" "$work/$clone"
  git -C "$work/$clone" checkout -q "$commit"
  (cd "$work/$clone" && env -u ZEL_AUTHENTICODE_PKCS12 -u ZEL_AUTHENTICODE_PKCS11_MODULE -u ZEL_GPG_KEY \
    scripts/package >"$work/out" 2>/dev/null) || fail "scripts/package failed in $clone"
  # Without keys, each step that would sign says so, once.
  [[ $(grep -c '^package: .* unsigned: no ' "$work/out") == 4 ]] ||
    fail "scripts/package did not name the four unsigned steps:"$'\n'"$(cat "$work/out")"
  (cd "$work/$clone" && sha256sum build/{release,linux-*}/packages/*.{deb,rpm} \
    build/windows-x64/packages/*.zip build/windows-x86/packages/*.msi build/windows-x64/packages/*.msi \
    build/windows-x86/zel.exe build/windows-x64/zel.exe) \
    >"$work/${clone%%/*}.sums"
done
# A .deb and an .rpm per architecture; the .zip, four MSIs and two zel.exe.
expected=$(($(release_arches | wc -l) * 2 + 7))
[[ $(wc -l <"$work/one.sums") == "$expected" ]] || fail "expected $expected files:"$'\n'"$(cat "$work/one.sums")"
cat "$work/one.sums"
diff "$work/one.sums" "$work/two.sums" >&2 || fail "two builds of $commit differ"
echo "check_reproducible: ok, $commit"
