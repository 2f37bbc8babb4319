#!/usr/bin/env bash
# check_reproducible.sh DIR: reads what release_pipeline.sh left in DIR. The
# run without keys must name each unsigned step and make a .deb and an .rpm
# for each of the table's architectures, the .zip, the four MSIs and both
# zel.exe; and the two clones, at different paths, must give the same bytes
# in every one of them: the .debs, which no key signs, as the run without
# keys made them, the rest as the same keys signed them.
source "$(dirname "$0")/../lib.sh"
dir=$1
[[ -s $dir/commit ]] || fail "no release in $dir: release_pipeline did not run"
commit=$(cat "$dir/commit")

# Without keys, each step that would sign says so, once.
[[ $(grep -c '^package: .* unsigned: no ' "$dir/unsigned.log") == 4 ]] ||
  fail "scripts/package did not name the four unsigned steps:"$'\n'"$(cat "$dir/unsigned.log")"
# A .deb and an .rpm per architecture; the .zip, four MSIs and two zel.exe.
expected=$(($(release_arches | wc -l) * 2 + 7))
[[ $(wc -l <"$dir/unsigned.sums") == "$expected" ]] ||
  fail "expected $expected files:"$'\n'"$(cat "$dir/unsigned.sums")"
cat "$dir/unsigned.sums"

artefacts() {  # CLONE
  (cd "$1" && sha256sum build/{release,linux-*}/packages/*.{deb,rpm} \
    build/windows-x64/packages/*.zip build/windows-x86/packages/*.msi build/windows-x64/packages/*.msi \
    build/windows-x86/zel.exe build/windows-x64/zel.exe)
}
artefacts "$dir/one" >"$work/one.sums"
artefacts "$dir/two/deeper" >"$work/two.sums"
diff "$work/one.sums" "$work/two.sums" >&2 || fail "two builds of $commit differ"
diff <(grep '\.deb$' "$dir/unsigned.sums") <(grep '\.deb$' "$work/two.sums") >&2 ||
  fail "the .debs of two builds of $commit differ"
echo "check_reproducible: ok, $commit"
