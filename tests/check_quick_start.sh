#!/usr/bin/env bash
# check_quick_start.sh SOURCE: the README's first command, on a machine that
# has none of the tools that only the test command installs: configures the
# release preset into a new folder with the artwork tools hidden, and builds
# and runs the demo.
source "$(dirname "$0")/lib.sh"
source=$1

hidden=(/usr/bin/rsvg-convert /usr/bin/icotool)
if [[ -z ${ZEL_TOOLS_HIDDEN:-} ]]; then
  # Each tool is covered by an empty file, in a mount namespace of this test's own.
  [[ $(id -u) == 0 ]] && ns=(unshare -m) || ns=(unshare -rm)
  if ! "${ns[@]}" true 2>/dev/null; then
    [[ -z ${CI:-} ]] || fail "CI must be able to make a mount namespace"
    skip "cannot make a mount namespace here"
  fi
  ZEL_TOOLS_HIDDEN=1 exec "${ns[@]}" "$0" "$@"
fi
: >"$work/nothing"
for tool in "${hidden[@]}"; do
  [[ ! -e $tool ]] || mount --bind "$work/nothing" "$tool"
done
for tool in rsvg-convert icotool; do
  ! command -v "$tool" >/dev/null || [[ ! -x $(command -v "$tool") ]] || fail "$tool is not hidden"
done

cd "$source"
cmake --preset release -B "$work/build" >"$work/configure.log" 2>&1 ||
  fail "configure failed: $(cat "$work/configure.log")"
cmake --build "$work/build" --target demo >"$work/build.log" 2>&1 ||
  fail "the demo failed: $(cat "$work/build.log")"
sample=$work/build/demo/README.md
cmp -s "$source/README.md" "$sample.zel.zel" || fail "the demo did not give the sample back"
[[ -s $sample.zel ]] || fail "the demo wrote no $sample.zel"
echo "check_quick_start: ok"
