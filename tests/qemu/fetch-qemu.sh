#!/usr/bin/env bash
# fetch-qemu.sh DIR: puts qemu-i386 from the release's backports into DIR,
# through a private apt configuration: nothing is installed on the system and
# its apt sources stay as they are. The archive is the one the machine's own
# sources name. Wine needs qemu 8 or later, which treats MAP_FIXED_NOREPLACE
# as binding; Debian 12 ships 7.2.
set -euo pipefail
dir=$1
. /etc/os-release
codename=$VERSION_CODENAME

# The archive that serves the release itself, in either sources format.
archive=$(
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -r $f ]] || continue
    awk -v suite="$codename" '
      /^URIs:/ { uris = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) print uris }
      /^$/ { uris = "" }' "$f"
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -E 's/\[[^]]*\]//' | awk -v suite="$codename" '$1 == "deb" && $3 == suite { print $2 }'
  true
)
archive=$(head -n1 <<<"$archive")
[[ -n $archive ]] || { echo "fetch-qemu: no apt source for $codename" >&2; exit 1; }

apt=$dir/apt
rm -rf "$apt"
mkdir -p "$apt/lists/partial" "$apt/archives/partial"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $codename-backports main" >"$apt/sources.list"
: >"$apt/status"
options=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State="$apt" -o Dir::State::status="$apt/status" -o Dir::Cache="$apt"
  -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)" -qq)
apt-get "${options[@]}" update
(cd "$apt/archives" && apt-get "${options[@]}" download qemu-user)
dpkg-deb --fsys-tarfile "$apt"/archives/qemu-user_*.deb | tar -x -C "$apt" ./usr/bin/qemu-i386
mv "$apt/usr/bin/qemu-i386" "$dir/qemu-i386"
rm -rf "$apt"
"$dir/qemu-i386" --version | head -n1
