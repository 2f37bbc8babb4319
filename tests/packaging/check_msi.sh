#!/usr/bin/env bash
# check_msi.sh BUILD VERSION ARCH WINE PROBE MSI-ARGS...: installs zel's MSI
# in a new Wine prefix as a user would, converts a file through the context
# menu's command, upgrades to a newer MSI, uninstalls, and checks what each
# step leaves. MSI-ARGS, after -DVERSION= and -DOUT=, are cmake's arguments
# that build an MSI; they make the newer one.
set -euo pipefail
build=$1 version=$2 arch=$3 wine=$4 probe=$5
msi_args=("${@:6}")
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY
cleanup() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check_msi: $*" >&2; exit 1; }
trap 'echo "check_msi: line $LINENO failed: $BASH_COMMAND" >&2' ERR
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }
# Wine keeps only the low 8 bits of an exit code: msiexec's 1603 shows as 67.
run() { "$wine" "$@" </dev/null | tr -d '\r'; }
msiexec() {  # /i or /x, then the MSI: quietly, as a deployment would
  local status=0
  run msiexec "$1" "$(windows_path "$2")" /qn || status=$?
  [[ $status == 0 ]] || fail "msiexec $1 ${2##*/} exited $status"
}

cmake --build "$build" --target msi >/dev/null
msi=$build/packages/zel-$version-$arch.msi
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
newer=$work/zel-$next-$arch.msi
cmake -DVERSION="$next" -DOUT="$newer" "${msi_args[@]}" >/dev/null

run wineboot --init >/dev/null 2>&1
profile=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public)
user=${profile##*/}
sendto=$profile/AppData/Roaming/Microsoft/Windows/SendTo
# Wine removes a SendTo folder that an uninstall leaves empty; a user's has
# other shortcuts in it, which must stay.
mkdir -p "$sendto"
echo "another program's shortcut" >"$sendto/Other.txt"

installed='C:\users\'$user'\AppData\Local\Programs\zel\zel.exe'
uninstall='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall'
[[ $arch == x64 ]] && view=64 || view=32

# The prefix's files and HKCU as lines, for diff; HKCU and the Uninstall keys as
# .reg text, for value.
snapshot() {
  # msiexec returns while Windows Installer may still tidy up its files: wait
  # for the prefix's last process, so that nothing moves under find.
  "$(dirname "$wine")/wineserver" -w
  (cd "$WINEPREFIX" && find drive_c -printf '%y %p\n' | sort) >"$work/$1.files"
  run reg export HKCU "$(windows_path "$work/$1.hkcu")" /y >/dev/null
  run reg export "$uninstall" "$(windows_path "$work/$1.uninstall")" /reg:$view /y >/dev/null
  for reg in hkcu uninstall; do
    iconv -f UTF-16 -t UTF-8 "$work/$1.$reg" | tr -d '\r' >"$work/$1.$reg.txt"
  done
}
# value SNAPSHOT.REG KEY NAME: a value's data as the .reg file writes it.
value() {
  KEY="[$2]" NAME="$3=" awk '
    /^\[/ { inside = ($0 == ENVIRON["KEY"]); next }
    inside && index($0, ENVIRON["NAME"]) == 1 { print substr($0, length(ENVIRON["NAME"]) + 1) }' \
    "$work/$1.txt"
}
# The Uninstall keys whose DisplayName is zel.
entries() { awk '/^\[/ { key = $0 } $0 == "\"DisplayName\"=\"zel\"" { print key }' "$work/$1.uninstall.txt"; }
added() { diff "$work/$1" "$work/$2" | sed -n "s/^> //p" || true; }

check_installed() {  # SNAPSHOT VERSION
  local escaped=${installed//\\/\\\\} entry
  cmp -s "$profile/AppData/Local/Programs/zel/zel.exe" "$build/zel.exe" || fail "$1: zel.exe differs or is missing"
  target=$(run "$probe" link "$(windows_path "$sendto/zel.lnk")") || fail "$1: $target"
  [[ $target == "$installed" ]] || fail "$1: the Send To shortcut starts '$target'"

  local verb='HKEY_CURRENT_USER\Software\Classes\*\shell\zel'
  [[ $(value "$1.hkcu" "$verb" @) == '"Complement with zel"' ]] || fail "$1: no verb named Complement with zel"
  [[ $(value "$1.hkcu" "$verb" '"MultiSelectModel"') == '"Player"' ]] || fail "$1: the verb is hidden beyond 15 files"
  [[ $(value "$1.hkcu" "$verb\\command" @) == "\"\\\"$escaped\\\" \\\"%1\\\"\"" ]] ||
    fail "$1: the verb's command is $(value "$1.hkcu" "$verb\\command" @)"

  entry=$(entries "$1")
  [[ $(wc -l <<<"$entry") == 1 && -n $entry ]] || fail "$1: Apps entries:"$'\n'"$entry"
  entry=${entry:1:-1}
  [[ $(value "$1.uninstall" "$entry" '"DisplayVersion"') == "\"$2\"" ]] || fail "$1: not version $2 in Apps"
  [[ $(value "$1.uninstall" "$entry" '"Publisher"') == '"The zel authors"' ]] || fail "$1: no publisher in Apps"
  # Apps shows the product's icon, which Windows Installer keeps per product.
  local icon
  icon=$(sed -n 's/^"ProductIcon"="\(.*\)"$/\1/p' "$work/$1.hkcu.txt")
  [[ -n $icon && $(wc -l <<<"$icon") == 1 ]] || fail "$1: no one icon for Apps: $icon"
  icon=${icon//\\\\//}  # C:\\users\\... as .reg text writes it, to C:/users/...
  cmp -s "$WINEPREFIX/drive_c/${icon#C:/}" "$build/icon/zel.ico" || fail "$1: the Apps icon $icon is not zel.ico"
}

snapshot before

echo "== install $msi"
msiexec /i "$msi"
snapshot installed
check_installed installed "$version"
added before.files installed.files
# Per user: nothing outside the profile but the copy of the package that
# Windows Installer keeps of every installed product.
outside=$(added before.files installed.files | grep -v "^. drive_c/users/$user/" |
  grep -vxE 'd drive_c/windows/Installer|f drive_c/windows/Installer/[0-9a-f]+\.msi') &&
  fail "written outside the user's profile:"$'\n'"$outside"
added before.hkcu.txt installed.hkcu.txt | grep -v '^$' | grep -v '^"\|^  ' || true
entries installed

echo "== convert through the context menu's command"
run "$probe" verb || fail "the context menu's command did not convert"
rm -r "$profile/Temp/zel verb "*

echo "== upgrade to $next"
msiexec /i "$newer"
snapshot upgraded
check_installed upgraded "$next"
entries upgraded

echo "== uninstall"
msiexec /x "$newer"
snapshot removed
[[ -z $(entries removed) ]] || fail "Apps still lists zel"
[[ -f $sendto/Other.txt ]] || fail "Send To lost another program's shortcut"
# What the uninstall left, against the prefix before the install. Windows
# Installer makes its own folders and keys on first use and keeps them: they
# are allowed if empty, as each file, key or value in them would show as a
# line of its own.
installer='HKEY_CURRENT_USER\Software\Microsoft\Installer'
diff "$work/before.files" "$work/removed.files" | grep '^[<>]' | tee "$work/left.files" || true
diff "$work/before.hkcu.txt" "$work/removed.hkcu.txt" | grep '^[<>]' | grep -vx '> ' |
  tee "$work/left.hkcu" || true
left=$(grep -vxF -e "> d drive_c/users/$user/AppData/Roaming/Microsoft/Installer" \
  -e "> d drive_c/windows/Installer" "$work/left.files") && fail "files left or lost: $left"
left=$(grep -vxF -e "> [$installer]" -e "> [$installer\Features]" -e "> [$installer\Products]" \
  -e "> [$installer\UpgradeCodes]" "$work/left.hkcu") && fail "HKCU keys or values left or lost: $left"
echo "check_msi: ok"
