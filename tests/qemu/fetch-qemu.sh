#!/usr/bin/env bash
# fetch-qemu.sh DIR: puts qemu-i386 from the release's backports into DIR;
# nothing is installed on the system. Wine needs qemu 8 or later, which treats
# MAP_FIXED_NOREPLACE as binding; Debian 12 ships 7.2.
set -euo pipefail
dir=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$(dirname "$0")/../../scripts/fetch-debs" -backports "$(dpkg --print-architecture)" "$root" qemu-user
mv "$root/usr/bin/qemu-i386" "$dir/qemu-i386"
"$dir/qemu-i386" --version | head -n1
