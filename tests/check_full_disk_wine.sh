#!/usr/bin/env bash
# check_full_disk_wine.sh BUILD ZEL_E2E_TESTS.EXE WINE...: the Windows suite's
# full-disk case on a tmpfs of 1 MiB, mounted in a private mount namespace.
# Wine's server opens the files, so the case runs in a prefix of its own whose
# server starts in that namespace: one started outside would not see the
# mount. Mounting needs root; elsewhere the case is skipped with the reason.
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd) tests=$2
wine=("${@:3}")
unshare -m true 2>/dev/null ||
  skip "a small volume is mounted in a mount namespace of its own, which needs root"
small=$work/small
mkdir "$small"
export ZEL_SMALL_FOLDER="Z:${small//\//\\}" ZEL_PREFIX=$build/wineprefix-small
# The server goes with the namespace: a later run must start one that sees its mount.
output=$(unshare -m bash -c '
  mount -t tmpfs -o size=1m tmpfs "$1" && shift
  "$@" --gtest_filter=FullDisk.* 2>&1
  status=$?
  WINEPREFIX=$ZEL_PREFIX wineserver -k 2>/dev/null || true
  exit $status' - "$small" "${wine[@]/#WINEPREFIX=*/WINEPREFIX=$ZEL_PREFIX}" "$tests") ||
  { echo "$output"; exit 1; }
echo "$output"
if grep -q '\[  SKIPPED \]' <<<"$output"; then
  fail "the case was skipped on the small volume"
fi
