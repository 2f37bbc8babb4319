#!/usr/bin/env bash
# check_install.sh BUILD VERSION: installs BUILD into a temporary prefix and
# checks every installed file: the program, a man page that groff reads
# without a warning, and a desktop entry that validates and whose Exec line
# converts a file whose path has blanks in it.
set -euo pipefail
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f | sort)
expected=$'./bin/zel\n./share/applications/zel.desktop\n./share/man/man1/zel.1'
[[ $installed == "$expected" ]] || fail "installed files differ:"$'\n'"$installed"
[[ -x $prefix/bin/zel ]] || fail "bin/zel is not executable"

man=$prefix/share/man/man1/zel.1
warnings=$(groff -ww -z -man "$man" 2>&1) || fail "groff failed: $warnings"
[[ -z $warnings ]] || fail "groff warns: $warnings"
grep -q "\"zel $version\"" "$man" || fail "the man page does not name version $version"

desktop=$prefix/share/applications/zel.desktop
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[[ -z $report ]] || fail "desktop-file-validate: $report"

# Exec as desktop launchers expand it under the Desktop Entry rules: words split at blanks,
# and %f replaced by the file's path as one argument, blanks and all.
file="$prefix/My Files/a b.txt"
mkdir -p "$(dirname "$file")"
printf 'abc' >"$file"
read -ra words <<<"$(sed -n 's/^Exec=//p' "$desktop")"
argv=()
for word in "${words[@]}"; do [[ $word == %f ]] && argv+=("$file") || argv+=("$word"); done
PATH="$prefix/bin:$PATH" "${argv[@]}" || fail "Exec=${words[*]} failed"
cmp -s "$file.zel" <(printf '\x9e\x9d\x9c') || fail "Exec did not write the complement"
echo "check_install: ok"
