#!/usr/bin/env bash
# check_signing.sh SOURCE: makes throwaway keys (a CA and a code-signing
# certificate, as a PKCS#12 file and in a SoftHSM2 token, and an OpenPGP key
# from a past date), runs scripts/package on SOURCE's last commit from two
# clones at different paths, one signing through the file and one through the
# token, and checks what a user and a package manager would: every signature
# is accepted, one changed byte is refused, both runs give the same bytes, and
# no secret is left behind.
source "$(dirname "$0")/../lib.sh"
source=$1
keys=$work/keys
mkdir -p "$keys"

# Authenticode: a CA and a publisher's certificate, valid since before any
# commit, so that signing at the commit's time finds them valid.
(
  cd "$keys"
  past() { faketime '2020-01-01 00:00:00' "$@" 2>/dev/null; }
  past openssl req -x509 -newkey rsa:3072 -nodes -keyout ca.key -out ca.pem -days 36500 \
    -subj "/CN=zel test CA" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign
  past openssl req -newkey rsa:3072 -nodes -keyout signing.key -out signing.csr -subj "/CN=zel test publisher"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext
  past openssl x509 -req -in signing.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 36500 \
    -extfile ext -out signing.pem
  cat signing.pem ca.pem >chain.pem
  openssl rand -hex 16 | tr -d '\n' >password
  openssl pkcs12 -export -inkey signing.key -in signing.pem -certfile ca.pem -passout file:password \
    -out signing.p12
  openssl pkcs8 -topk8 -nocrypt -in signing.key -out signing.pk8
) || fail "cannot make the Authenticode keys"
password=$(cat "$keys/password")
key_line=$(sed -n 2p "$keys/signing.key")  # a piece of the private key, to look for

# The same key in a SoftHSM2 token.
export SOFTHSM2_CONF=$keys/softhsm2.conf
mkdir "$keys/tokens"
echo "directories.tokendir = $keys/tokens" >"$SOFTHSM2_CONF"
openssl rand -hex 8 | tr -d '\n' >"$keys/pin"
pin=$(cat "$keys/pin")
softhsm2-util --init-token --free --label zel --pin "$pin" --so-pin "$(openssl rand -hex 8)" >/dev/null
softhsm2-util --import "$keys/signing.pk8" --token zel --label zel-signing --id 01 --pin "$pin" >/dev/null
module=$(find /usr/lib -name libsofthsm2.so -print -quit)

# OpenPGP: a key made in the past, so that it may sign at the commit's time.
export GNUPGHOME=$keys/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --faked-system-time '20200101T000000!' --pinentry-mode loopback --passphrase '' \
  --quick-gen-key 'zel test release <release@zel.invalid>' rsa3072 sign never 2>/dev/null
fingerprint=$(gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '/^fpr:/ { print $10; exit }')

for tool in "openssl version" "osslsigncode --version" "softhsm2-util --version" "gpg --version" \
  "rpm --version" "apt-get --version"; do
  echo "$tool: $($tool 2>&1 | head -n1)"
done

commit=$(git -C "$source" rev-parse HEAD)
package() {  # CLONE VARIABLE=VALUE...
  local clone=$1
  shift
  git clone -q "$source" "$work/$clone"
  git -C "$work/$clone" checkout -q "$commit"
  (cd "$work/$clone" && env "$@" ZEL_GPG_KEY="$fingerprint" scripts/package) >"$work/${clone%%/*}.log" 2>&1 ||
    fail "scripts/package failed in $clone:"$'\n'"$(cat "$work/${clone%%/*}.log")"
  ! grep -q 'stay' "$work/${clone%%/*}.log" || fail "$clone left something unsigned: $(cat "$work/${clone%%/*}.log")"
}
package one ZEL_AUTHENTICODE_PKCS12="$keys/signing.p12" ZEL_AUTHENTICODE_PASSWORD_FILE="$keys/password"
package two/deeper ZEL_AUTHENTICODE_PKCS11_MODULE="$module" ZEL_AUTHENTICODE_CERTS="$keys/chain.pem" \
  ZEL_AUTHENTICODE_PKCS11_KEY="pkcs11:token=zel;object=zel-signing;type=private" \
  ZEL_AUTHENTICODE_PKCS11_PIN_FILE="$keys/pin"

one=$work/one two=$work/two/deeper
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
echo "Authenticode: both zel.exe, the four MSIs and the six copies inside them verify"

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
  ! grep -rqF -- "$secret" "$one/build" "$two/build" "$work"/*.log ||
    fail "a secret was left in the build, the release or the output"
done
! grep -rlq 'PRIVATE KEY' "$one/build" "$two/build" || fail "a private key was left in the build"
cat "$work/one.sums"
echo "check_signing: ok, $commit"
