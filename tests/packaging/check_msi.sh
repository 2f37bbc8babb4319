#!/usr/bin/env bash
# check_msi.sh BUILD MSI VERSION ARCH WINE PROBE MSI-ARGS...: installs zel's
# per-user MSI in a new Wine prefix as a user would, over the previous
# release, converts a file through the context menu's classic entry, upgrades
# to a newer MSI and then to one built without a signing key, uninstalls, and
# checks what each step leaves. MSI-ARGS, after -DVERSION= and -DOUT=, are
# cmake's arguments that build this MSI; they make the others.
set -euo pipefail
source "$(dirname "$0")/../locales.sh"
# Wine, which follows the locale, speaks English here, as the checks read it.
export LC_ALL=C.UTF-8
build=$1 msi=$2 version=$3 arch=$4 wine=$5 probe=$6
msi_args=("${@:7}")
. "$(dirname "$0")/msi_lib.sh"

# Every MSI here carries the sparse package, with whatever registers it.
with_menu_package "${msi_args[@]}"
msi=$work/${msi##*/}
cmake -DVERSION="$version" -DOUT="$msi" "${msi_args[@]}" >/dev/null
# Windows Installer's own rules, with the package and, as this build made it,
# perhaps without.
for built in "$2" "$msi"; do
  python3 "$(dirname "$0")/check_msi_rules.py" "$built" user || fail "${built##*/} breaks Windows Installer's rules"
done
# A package that does not read back whole goes into no MSI: one changed byte
# of its manifest's bytes fails its CRC.
package=$(printf '%s\n' "${msi_args[@]}" | sed -n 's/^-DMENU_PACKAGE=//p')
cp "$package" "$work/broken.msix"
byte=$(od -An -tu1 -j 100 -N1 "$work/broken.msix" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 1)))" | dd of="$work/broken.msix" bs=1 seek=100 conv=notrunc status=none
cmake -DVERSION="$version" -DOUT="$work/broken.msi" "${msi_args[@]/#-DMENU_PACKAGE=*/-DMENU_PACKAGE=$work/broken.msix}" \
  >"$work/broken.log" 2>&1 && fail "an MSI was built with a package that does not read back"
grep -q 'does not read back whole' "$work/broken.log" && [[ ! -e $work/broken.msi ]] ||
  fail "the MSI build did not refuse the broken package for its reason:"$'\n'"$(cat "$work/broken.log")"
echo "an MSI takes no package that does not read back whole"
next=$(version_after "$version" 1)
newer=$work/zel-$next-$arch.msi
cmake -DVERSION="$next" -DOUT="$newer" "${msi_args[@]}" >/dev/null
# The previous release, whose verb ran zel.exe's command line, from its own
# zel.wxs; and a build without a key, which carries no sparse package.
older=$(version_after "$version" -1)
previous=$work/zel-$older-$arch.msi
cmake -DVERSION="$older" -DOUT="$previous" "${msi_args[@]/#-DWXS=*/-DWXS=$(dirname "$0")/previous/zel.wxs}" >/dev/null
unsigned_version=$(version_after "$version" 2)
unsigned=$work/zel-$unsigned_version-$arch-unsigned.msi
cmake -DVERSION="$unsigned_version" -DOUT="$unsigned" "${msi_args[@]/#-DMENU_PACKAGE=*/-DMENU_PACKAGE=}" >/dev/null

run wineboot --init >/dev/null 2>&1
profile=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public)
user=${profile##*/}
sendto=$profile/AppData/Roaming/Microsoft/Windows/SendTo
# Wine removes a SendTo folder that an uninstall leaves empty; a user's has
# other shortcuts in it, which must stay.
mkdir -p "$sendto"
echo "another program's shortcut" >"$sendto/Other.txt"

installed='C:\users\'$user'\AppData\Local\Programs\zel\zel.exe'
desktop_program='C:\users\'$user'\AppData\Local\Programs\zel\zel-desktop.exe'
take() { snapshot "$1" hkcu=HKCU uninstall="$uninstall"; }

check_installed() {  # SNAPSHOT VERSION
  cmp -s "$profile/AppData/Local/Programs/zel/zel.exe" "$build/zel.exe" || fail "$1: zel.exe differs or is missing"
  cmp -s "$profile/AppData/Local/Programs/zel/zel-desktop.exe" "$build/zel-desktop.exe" ||
    fail "$1: zel-desktop.exe differs or is missing"
  check_menu_files "$1" "$profile/AppData/Local/Programs/zel"
  target=$(run "$probe" link "$(windows_path "$sendto/zel.lnk")") || fail "$1: $target"
  [[ $target == "$desktop_program" ]] || fail "$1: the Send To shortcut starts '$target'"

  check_verb "$1.hkcu" HKEY_CURRENT_USER "$installed"
  check_apps_entry "$1.uninstall" "$2"
  # Apps shows the product's icon, which Windows Installer keeps per product.
  local icon
  icon=$(sed -n 's/^"ProductIcon"="\(.*\)"$/\1/p' "$work/$1.hkcu.txt")
  [[ -n $icon && $(wc -l <<<"$icon") == 1 ]] || fail "$1: no one icon for Apps: $icon"
  icon=${icon//\\\\//}  # C:\\users\\... as .reg text writes it, to C:/users/...
  cmp -s "$WINEPREFIX/drive_c/${icon#C:/}" "$build/icon/zel.ico" || fail "$1: the Apps icon $icon is not zel.ico"
}

take before

echo "== the sparse package's registration, which cannot fail the install"
# Deferred, as the user, after the folder's registry value is written, with
# its exit status ignored (34 + 64 + 1024); removal before the files go.
actions=$(msiinfo export "$msi" CustomAction | tr -d '\r')
for action in RegisterMenuPackage RemoveMenuPackage; do
  grep -q "^$action	1122	INSTALLDIR	.*powershell.exe\" " <<<"$actions" ||
    fail "no $action that runs PowerShell and ignores its result:"$'\n'"$actions"
done
grep -qF 'Add-AppxPackage -Path (Join-Path $d zel-menu.msix) -ExternalLocation $d"' <<<"$actions" ||
  fail "RegisterMenuPackage does not add the package with the install folder as its external location"
# The table's Target column holds 255 characters; validation refuses more.
long=$(awk -F'\t' 'NR > 3 && length($4) > 255 { print $1 ": " length($4) }' <<<"$actions")
[[ -z $long ]] || fail "a custom action's command is longer than its column's 255 characters: $long"
sequence=$(msiinfo export "$msi" InstallExecuteSequence | tr -d '\r')
grep -qx 'RegisterMenuPackage	NOT REMOVE	5010' <<<"$sequence" &&
  grep -qx 'RemoveMenuPackage	REMOVE="ALL"	3490' <<<"$sequence" ||
  fail "the package's actions are not where they belong:"$'\n'"$(grep Menu <<<"$sequence")"

echo "== install the previous release, $older"
msiexec /i "$previous"
take previous
check_verb previous.hkcu HKEY_CURRENT_USER "$installed" command

echo "== upgrade to $msi: one classic entry"
msiexec /i "$msi"
take installed
check_installed installed "$version"
added before.files installed.files
# Per user: nothing outside the profile but the copy of the package that
# Windows Installer keeps of every installed product.
outside=$(added before.files installed.files | grep -v "^. drive_c/users/$user/" |
  grep -vxE 'd drive_c/windows/Installer|f drive_c/windows/Installer/[0-9a-f]+\.msi') &&
  fail "written outside the user's profile:"$'\n'"$outside"
added before.hkcu.txt installed.hkcu.txt | grep -v '^$' | grep -v '^"\|^  ' || true
entries installed.uninstall

echo "== convert through the context menu's classic entry, $(classic_kind)"
check_classic

echo "== the verb's label, through MUIVerb, in English and in a German session"
label=$(run "$probe" label) || fail "$label"
[[ $label == "Invert bits with zel" ]] || fail "the verb's label is '$label'"
locales=$(cd "$build" && pwd)/locales
make_locales "$locales" de_DE.UTF-8
german=$(msggrep -K -F -e "Invert bits with zel" "$(dirname "$0")/../../po/de.po" |
  sed -n 's/^msgstr "\(.\+\)"$/\1/p')
label=$(env LOCPATH="$locales" LC_ALL=de_DE.UTF-8 "$wine" "$probe" label </dev/null | tr -d '\r') ||
  fail "$label"
[[ $label == "$german" ]] || fail "in German, the verb's label is '$label', not '$german'"
rm -r "$profile/Temp/zel verb "*

echo "== the Send To shortcut's description, from zel.exe's string table, in English and in German"
# Wine's Windows Installer writes the English Description into the shortcut;
# Windows reads the row's resource instead, which is checked here.
tip="Save a copy of the file beside it, with every bit inverted and .zel added to its name. Doing the same to the copy gives the original back."
row() { msiinfo export "$msi" Shortcut | tr -d '\r' | awk -F '\t' -v n="$1" '$1 == "SendToShortcut" { print $n }'; }
[[ $(row 7) == "$tip" ]] || fail "the shortcut's English description is '$(row 7)'"
[[ $(row 15) == '[INSTALLDIR]zel.exe' ]] || fail "the shortcut's description is read from '$(row 15)'"
description=$(run "$probe" indirect "@$installed,-$(row 16)") || fail "$description"
[[ $description == "$tip" ]] || fail "the shortcut's description, string $(row 16), is '$description'"
german=$(msggrep --no-wrap -K -F -e "$tip" "$(dirname "$0")/../../po/de.po" | sed -n 's/^msgstr "\(.\+\)"$/\1/p')
description=$(env LOCPATH="$locales" LC_ALL=de_DE.UTF-8 "$wine" "$probe" indirect "@$installed,-$(row 16)" </dev/null |
  tr -d '\r') || fail "$description"
[[ -n $german && $description == "$german" ]] || fail "in German, the shortcut's description is '$description', not '$german'"

echo "== upgrade to $next"
msiexec /i "$newer"
take upgraded
check_installed upgraded "$next"
entries upgraded.uninstall

echo "== upgrade to $unsigned_version, built without a signing key: the classic entry shows"
msiexec /i "$unsigned"
take unsigned
check_verb unsigned.hkcu HKEY_CURRENT_USER "$installed"
check_apps_entry unsigned.uninstall "$unsigned_version"
folder=$profile/AppData/Local/Programs/zel
cmp -s "$folder/zel-menu.dll" "$build/zel-menu.dll" || fail "unsigned: zel-menu.dll differs or is missing"
[[ ! -e $folder/zel-menu.msix && ! -e $folder/Assets ]] || fail "unsigned: the sparse package's files are still there"
check_classic
rm -r "$profile/Temp/zel verb "*

echo "== uninstall"
msiexec /x "$unsigned"
take removed
[[ -z $(entries removed.uninstall) ]] || fail "Apps still lists zel"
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

if [[ $arch == x86 ]]; then
  echo "== on 32-bit Windows: the verb names the class"
  use_32bit_prefix
  msiexec /i "$msi"
  take win32
  check_verb win32.hkcu HKEY_CURRENT_USER "$installed" handler
  check_classic
  msiexec /x "$msi"
fi
echo "check_msi: ok"
