#!/usr/bin/env bash
# release_pipeline.sh SOURCE DIR: packages SOURCE's last commit as a release
# is made, for the reproducible and signing tests, which read DIR: from a
# clone in DIR/one without keys (DIR/unsigned.log, and DIR/unsigned.sums for
# every artefact), then in the same clone again with throwaway keys through a
# SoftHSM2 token, and from a clone at another path, DIR/two/deeper, with the
# same keys through a PKCS#12 file (DIR/one.log, DIR/two.log). The keys (a CA
# and a code-signing certificate, and an OpenPGP key from a past date) are
# kept in DIR/keys; nothing else of theirs is written anywhere. Two whole
# pipelines: the second run in DIR/one builds nothing anew but zel.exe.
source "$(dirname "$0")/../lib.sh"
source=$1 dir=$2
rm -rf "$dir"
mkdir -p "$dir"
keys=$dir/keys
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
# The keys stay for the checks; the agent that gpg starts goes with the pipeline.
cleanup_also='gpgconf --kill gpg-agent 2>/dev/null || true'
gpg --batch --quiet --faked-system-time '20200101T000000!' --pinentry-mode loopback --passphrase '' \
  --quick-gen-key 'zel test release <release@zel.invalid>' rsa3072 sign never 2>/dev/null
fingerprint=$(gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '/^fpr:/ { print $10; exit }')

commit=$(git -C "$source" rev-parse HEAD)
echo "$commit" >"$dir/commit"
for clone in one two/deeper; do
  git clone -q "$source" "$dir/$clone"
  git -C "$dir/$clone" checkout -q "$commit"
done
package() {  # CLONE LOG VARIABLE=VALUE...
  local clone=$1 log=$dir/$2
  shift 2
  (cd "$dir/$clone" && env -u ZEL_AUTHENTICODE_PKCS12 -u ZEL_AUTHENTICODE_PKCS11_MODULE -u ZEL_GPG_KEY \
    "$@" scripts/package) >"$log" 2>&1 || fail "scripts/package failed in $clone:"$'\n'"$(cat "$log")"
}
package one unsigned.log
(cd "$dir/one" && sha256sum build/{release,linux-*}/packages/*.{deb,rpm} \
  build/windows-x64/packages/*.zip build/windows-x86/packages/*.msi build/windows-x64/packages/*.msi \
  build/windows-x86/zel.exe build/windows-x64/zel.exe) >"$dir/unsigned.sums"
package one one.log ZEL_GPG_KEY="$fingerprint" ZEL_AUTHENTICODE_PKCS11_MODULE="$module" \
  ZEL_AUTHENTICODE_CERTS="$keys/chain.pem" ZEL_AUTHENTICODE_PKCS11_KEY="pkcs11:token=zel;object=zel-signing;type=private" \
  ZEL_AUTHENTICODE_PKCS11_PIN_FILE="$keys/pin"
package two/deeper two.log ZEL_GPG_KEY="$fingerprint" ZEL_AUTHENTICODE_PKCS12="$keys/signing.p12" \
  ZEL_AUTHENTICODE_PASSWORD_FILE="$keys/password"
echo "release_pipeline: packaged $commit three times in $dir"
