#!/usr/bin/env bash
# check_symbol_versions.sh OBJDUMP PROGRAM [LIBRARY...]: the program starts
# wherever glibc 2.28 (RHEL 8, Debian 10) or later is: it asks for no newer
# symbol version, and for no library but the C library's own and the LIBRARY
# sonames named (none for zel itself).
source "$(dirname "$0")/lib.sh"
objdump=$1 program=$2
shift 2

versions=$("$objdump" -T "$program" | grep -oE '\b[A-Z]+_[0-9][0-9.]*' | sort -uV)
newest=$(grep '^GLIBC_' <<<"$versions" | tail -n1)
echo "newest symbol version: $newest"
[[ $(printf '%s\n' "$newest" GLIBC_2.28 | sort -V | tail -n1) == GLIBC_2.28 ]] ||
  fail "asks for $newest: $("$objdump" -T "$program" | grep -F "($newest)")"
others=$(grep -v '^GLIBC_' <<<"$versions" || true)
[[ -z $others ]] || fail "asks for versions of another library: $others"
needed=$("$objdump" -p "$program" | awk '$1 == "NEEDED" { print $2 }')
# The loader is the C library's own: ld-linux* on most processors, ld64.so.1 on s390x.
allowed=(-e libc.so.6)
for library in "$@"; do allowed+=(-e "$library"); done
others=$(grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux.*|ld64\.so\.1' <<<"$needed" | grep -vxF "${allowed[@]}" || true)
[[ -z $others ]] || fail "needs a library that not every system has: $others"
