#!/usr/bin/env bash
# check_rpm.sh BUILD VERSION ARCH: builds the .rpm with CPack and checks its header
# and contents with rpm, then rpmlint, which must report no error.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/translations.sh"
build=$1 version=$2 arch=$3
out=$work

(cd "$build" && cpack -G RPM -B "$out" >/dev/null)
rpm=$out/zel-$version-1.$arch.rpm
[[ -f $rpm ]] || fail "no rpm in $out"

# The home page and the packager are the configured ones, and none when none was given.
cached() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
url=$(cached ZEL_HOMEPAGE) packager=$(cached ZEL_CONTACT)
header=$(rpm -qp --queryformat '%{NAME} %{VERSION} %{LICENSE} %{URL} %{PACKAGER} %{BUILDHOST}' "$rpm")
[[ $header == "zel $version MIT ${url:-(none)} ${packager:-The zel authors <zel@example.invalid>} reproducible" ]] || fail "header: $header"
# rpm must not install zel where the C library lacks a symbol version that
# zel or its desktop launcher asks for.
requires=$(rpm -qp --requires "$rpm" | grep -o 'GLIBC_[0-9.]*' | sort -V | tail -n1)
rpm2cpio "$rpm" | cpio -i --quiet --to-stdout ./usr/bin/zel >"$out/zel"
rpm2cpio "$rpm" | cpio -i --quiet --to-stdout ./usr/libexec/zel/zel-desktop >"$out/zel-desktop"
newest=$(readelf --dyn-syms -W "$out/zel" "$out/zel-desktop" | grep -oE 'GLIBC_[0-9.]+' | sort -V | tail -n1)
[[ -n $newest && $requires == "$newest" ]] || fail "requires $requires, needs $newest"
files=$(rpm -qlp "$rpm")
# The package owns its own folders too.
expected=$(printf '%s\n' "$(installed_files /usr)" /usr/libexec/zel /usr/share/doc/zel | LC_ALL=C sort)
[[ $files == "$expected" ]] || fail "contents differ:"$'\n'"$files"
suggests=$(rpm -qp --suggests "$rpm" | sort | xargs)
[[ $suggests == "caja-actions nautilus-python" ]] || fail "Suggests: $suggests"
# The desktop launcher's GLib, found by rpmbuild in the program.
rpm -qp --requires "$rpm" | grep -q '^libgio-2\.0\.so\.0' || fail "no GIO among the requirements"

# Packages are signed with the distributor's key when they are published; a
# build has none, so rpmlint's no-signature is expected here.
cat >"$out/rpmlint.toml" <<'TOML'
Filters = ['no-signature']
TOML
report=$(rpmlint -c "$out/rpmlint.toml" "$rpm" 2>&1) || true
grep -q ' 0 errors' <<<"$report" || fail "rpmlint reports errors:"$'\n'"$report"
echo "check_rpm: ok"
