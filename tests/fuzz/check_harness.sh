#!/usr/bin/env bash
# check_harness.sh TESTS-BUILD-FOLDER: the fuzz runs can fail. fuzz_planted,
# registered as every fuzz run is but never run by a preset, has a seed that
# breaks its promise; run by ctest from the very registration the build
# wrote, it must be counted as failed, not passed or skipped, and its output
# must name the file that keeps the breaking input.
source "$(dirname "$0")/../lib.sh"
build=$1
# A folder of its own, so that this ctest's log is not the one running it.
cp "$build/CTestTestfile.cmake" "$work/"
if out=$(ctest --test-dir "$work" -R '^fuzz_planted$' --output-on-failure 2>&1); then
  fail "a fuzz run whose seed breaks its promise passed:"$'\n'"$out"
fi
grep -q '\*\*\*Failed' <<<"$out" || fail "a fuzz run whose seed breaks its promise was not counted as failed:"$'\n'"$out"
grep -q 'planted-crash-' <<<"$out" || fail "the failed fuzz run did not name its crash file:"$'\n'"$out"
echo "fuzz_planted failed as it must, and named $(grep -o '[^ ]*planted-crash-[^ ]*' <<<"$out" | head -n1)"
