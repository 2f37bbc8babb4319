#!/usr/bin/env bash
# check_full_disk_wine.sh BUILD ZEL_E2E_TESTS.EXE WINE...: the Windows suite's
# full-disk cases, mounted in a private mount namespace: a write that fails on
# a tmpfs of 1 MiB, and a flush that fails on a lazy volume, an ext4 of 64 MiB
# whose image lies on a tmpfs of 3 MiB, which takes writes into memory and
# fails them only when they reach the disk. Where no loop device can be had,
# the flush case is left out, and says so.
# Wine's server opens the files, so the case runs in a prefix of its own whose
# server starts in that namespace: one started outside would not see the
# mount. Mounting needs root; elsewhere the case is skipped with the reason.
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd) tests=$2
wine=("${@:3}")
unshare -m true 2>/dev/null ||
  skip "a small volume is mounted in a mount namespace of its own, which needs root"
small=$work/small lazy=$work/lazy
mkdir "$small" "$lazy" "$work/disk"
export ZEL_SMALL_FOLDER="Z:${small//\//\\}" ZEL_LAZY_FOLDER="Z:${lazy//\//\\}"
export ZEL_PREFIX=$build/wineprefix-small
# The server goes with the namespace: a later run must start one that sees its mount.
output=$(unshare -m bash -c '
  mount -t tmpfs -o size=1m tmpfs "$1" && shift
  lazy=$1 image=$2/image
  mount -t tmpfs -o size=3m tmpfs "$2"
  truncate -s 64M "$image"
  filter=FullDisk.*
  if ! { mkfs.ext4 -q -O ^has_journal -E lazy_itable_init=1,nodiscard "$image" &&
         mount -o loop "$image" "$lazy"; } 2>/dev/null; then
    echo "skipped: no loop device for a lazy volume: the failed flush is left out"
    filter=FullDisk.*-*Flush*
  fi
  shift 2
  "$@" --gtest_filter=$filter 2>&1
  status=$?
  WINEPREFIX=$ZEL_PREFIX wineserver -k 2>/dev/null || true
  umount "$lazy" 2>/dev/null
  exit $status' - "$small" "$lazy" "$work/disk" "${wine[@]/#WINEPREFIX=*/WINEPREFIX=$ZEL_PREFIX}" "$tests") ||
  { echo "$output"; exit 1; }
echo "$output"
if grep -q '\[  SKIPPED \]' <<<"$output"; then
  fail "the case was skipped on the small volume"
fi
