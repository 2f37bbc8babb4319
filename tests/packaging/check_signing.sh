#!/usr/bin/env bash
# check_signing.sh DIR: reads what release_pipeline.sh left in DIR, two
# releases signed with the same throwaway keys, one through the token and one
# through the file, from clones at different paths, and checks what a user and
# a package manager would: every signature is accepted, one changed byte is
# refused, both runs give the same bytes, and no secret is left behind.
source "$(dirname "$0")/../lib.sh"
dir=$1
keys=$dir/keys
[[ -s $dir/commit ]] || fail "no release in $dir: release_pipeline did not run"
commit=$(cat "$dir/commit")
password=$(cat "$keys/password")
pin=$(cat "$keys/pin")
key_line=$(sed -n 2p "$keys/signing.key")  # a piece of the private key, to look for
for clone in one two; do
  ! grep -q 'stay' "$dir/$clone.log" || fail "$clone left something unsigned: $(cat "$dir/$clone.log")"
done

for tool in "openssl version" "osslsigncode --version" "softhsm2-util --version" "gpg --version" \
  "rpm --version" "apt-get --version"; do
  echo "$tool: $($tool 2>&1 | head -n1)"
done

one=$dir/one two=$dir/two/deeper
release=$one/build/release-files
exes=(build/windows-x86/zel.exe build/windows-x64/zel.exe)
sums() { (cd "$1" && sha256sum "${exes[@]}" build/release-files/*); }
sums "$one" >"$work/one.sums"
sums "$two" >"$work/two.sums"
diff "$work/one.sums" "$work/two.sums" >&2 ||
  fail "the token and the file, at two paths, signed differently"

# Authenticode: each program and installer, and the programs inside them.
verify() { osslsigncode verify -CAfile "$keys/ca.pem" -in "$1" >"$work/verify.log" 2>&1; }
mkdir "$work/zip" "$work/msi"
unzip -q "$release"/zel-*-windows.zip -d "$work/zip"
for msi in "$release"/*.msi; do
  verify "$msi" || fail "${msi##*/} is not accepted: $(cat "$work/verify.log")"
  msiextract -C "$work/msi/${msi##*/}" "$msi" >/dev/null
done
for arch in x86 x64; do
  exe=$one/build/windows-$arch/zel.exe
  verify "$exe" || fail "$arch zel.exe is not accepted: $(cat "$work/verify.log")"
  # A per-machine MSI holds zel.exe under Program Files: one path, with a blank.
  mapfile -t copies < <(find "$work"/msi/*-"$arch"{,-machine}.msi -name zel.exe)
  for copy in "$work/zip"/*/"$arch"/zel.exe "${copies[@]}"; do
    cmp -s "$exe" "$copy" || fail "$copy differs from the signed $arch zel.exe"
  done
done
[[ $(find "$work/msi" -name '*.msi' -prune | wc -l) == 4 ]] || fail "not four MSIs in the release"
[[ $(find "$work/zip" "$work/msi" -name zel.exe | wc -l) == 6 ]] || fail "not six zel.exe in the .zip and the MSIs"
# Windows 11's first-level entry: the DLL and the sparse package in each MSI,
# the package's publisher the signer.
mapfile -t menu < <(find "$work/msi" -name zel-menu.dll -o -name zel-menu.msix)
((${#menu[@]} == 8)) || fail "not a zel-menu.dll and a zel-menu.msix in each MSI: ${menu[*]}"
for file in "${menu[@]}"; do
  verify "$file" || fail "$file is not accepted: $(cat "$work/verify.log")"
done
for file in "${menu[@]}"; do
  [[ $file != *.msix ]] || unzip -p "$file" AppxManifest.xml | grep -q 'Publisher="CN=zel test publisher"' ||
    fail "$file does not name the signer as its publisher"
done
# Windows refuses a package any of whose parts does not read back: every
# entry of each signed package, its size and CRC, through two readers.
for file in "${menu[@]}"; do
  [[ $file == *.msix ]] || continue
  unzip -tqq "$file" || fail "unzip -t finds faults in the signed $file"
  python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    assert bad is None, bad
    assert all(len(archive.read(i)) == i.file_size for i in archive.infolist())
    assert "AppxSignature.p7x" in archive.namelist()
' "$file" || fail "zipfile does not read back every entry of the signed $file"
done
echo "Authenticode: both zel.exe, the four MSIs and the six copies inside them verify, and the DLL and the sparse package in each; every entry of each signed package reads back whole"

# OpenPGP: the checksum list, and every file it lists.
gpgv --keyring "$release/zel-archive-keyring.gpg" "$release/SHA256SUMS.asc" "$release/SHA256SUMS" 2>/dev/null ||
  fail "gpgv refuses SHA256SUMS.asc"
(cd "$release" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c fails"

# The RPM, against a database that holds the test key alone.
rpm --dbpath "$work/rpmdb" --initdb
rpm --dbpath "$work/rpmdb" --import "$release/zel-archive-keyring.asc"
checked=$(rpm --dbpath "$work/rpmdb" -K "$release"/*.rpm)
mapfile -t arches < <(release_arches)
[[ $(grep -c ': digests signatures OK$' <<<"$checked") == "${#arches[@]}" ]] || fail "rpm -K: $checked"

# The apt repository, in a private configuration that changes nothing here.
apt=$work/apt
apt_source() {  # REPOSITORY: a fresh configuration with that source alone
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/archives/partial"
  echo "deb [signed-by=$release/zel-archive-keyring.gpg] copy:$1 ./" >"$apt/sources.list"
}
apt_get() {
  apt-get -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt" -o Dir::Cache::Archives="$apt/archives" \
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@" >"$work/apt.log" 2>&1
}
apt_source "$release"
apt_get update || fail "apt-get update: $(cat "$work/apt.log")"
! grep -q '^[WE]:' "$work/apt.log" || fail "apt-get update: $(cat "$work/apt.log")"
apt_get install --download-only --no-install-recommends -y -q zel ||
  fail "apt-get install --download-only: $(cat "$work/apt.log")"
# apt on each architecture finds that architecture's .deb in the one repository.
for arch in "${arches[@]}"; do
  (cd "$apt" && apt_get -o APT::Architecture="$arch" -o APT::Architectures="$arch" update &&
    apt_get -o APT::Architecture="$arch" -o APT::Architectures="$arch" download zel) ||
    fail "apt-get download on $arch: $(cat "$work/apt.log")"
  cmp -s "$apt"/zel_*_"$arch".deb "$release"/zel_*_"$arch".deb || fail "apt on $arch fetched other bytes"
done
echo "OpenPGP: gpgv, sha256sum -c, rpm -K and apt accept the release, on each architecture"

# One changed byte, anywhere that is signed, is refused.
flip() {  # FILE OFFSET
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\x$(printf %02x $((byte ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp "$one/build/windows-x64/zel.exe" "$work/changed.exe"
flip "$work/changed.exe" 4096
! verify "$work/changed.exe" || fail "a changed zel.exe verifies"
cp "$release"/*-x64.msi "$work/changed.msi"
cabinet=$(grep -obUaP 'MSCF' "$work/changed.msi" | head -n1 | cut -d: -f1)
flip "$work/changed.msi" $((cabinet + 4096))
! verify "$work/changed.msi" || fail "a changed MSI verifies"
cp -r "$release" "$work/changed"
sed -i '1s/^\(.\)/\1\1/' "$work/changed/SHA256SUMS"
! gpgv --keyring "$release/zel-archive-keyring.gpg" "$work/changed/SHA256SUMS.asc" "$work/changed/SHA256SUMS" 2>/dev/null ||
  fail "gpgv accepts a changed SHA256SUMS"
sed -i 's/^Origin: zel$/Origin: zeL/' "$work/changed/InRelease"
apt_source "$work/changed"
! apt_get update && grep -q '^E:' "$work/apt.log" || fail "apt accepts a changed InRelease: $(cat "$work/apt.log")"
echo "One changed byte in zel.exe, an MSI, SHA256SUMS and InRelease is refused"

# No secret in what the runs left or printed.
for secret in "$password" "$pin" "$key_line"; do
  ! grep -rqF -- "$secret" "$one/build" "$two/build" "$dir"/*.log "$work"/*.log ||
    fail "a secret was left in the build, the release or the output"
done
! grep -rlq 'PRIVATE KEY' "$one/build" "$two/build" || fail "a private key was left in the build"
cat "$work/one.sums"
echo "check_signing: ok, $commit"
