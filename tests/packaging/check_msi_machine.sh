#!/usr/bin/env bash
# check_msi_machine.sh BUILD MSI VERSION ARCH WINE PROBE MSI-ARGS...: installs
# zel's per-machine MSI in a new Wine prefix as a deployment tool would,
# silently: first the previous release, built here from its own
# zel-machine.wxs, then MSI over it as a major upgrade. Checks where the
# program landed, one classic verb for every user in the package's registry
# view and its entry converting a file, one Apps entry, nothing in the user's
# profile, and that the uninstall leaves the prefix's files and registry as
# they were; then that a build without a signing key installs with the
# classic entry showing, and goes as cleanly. MSI-ARGS, after -DVERSION= and
# -DOUT=, are cmake's arguments that build this MSI; they make the others.
set -euo pipefail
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
  python3 "$(dirname "$0")/check_msi_rules.py" "$built" machine || fail "${built##*/} breaks Windows Installer's rules"
done
older=$(version_after "$version" -1)
old_msi=$work/zel-$older-$arch-machine.msi
cmake -DVERSION="$older" -DOUT="$old_msi" \
  "${msi_args[@]/#-DWXS=*/-DWXS=$(dirname "$0")/previous/zel-machine.wxs}" >/dev/null
unsigned=$work/zel-$version-$arch-machine-unsigned.msi
cmake -DVERSION="$version" -DOUT="$unsigned" "${msi_args[@]/#-DMENU_PACKAGE=*/-DMENU_PACKAGE=}" >/dev/null

run wineboot --init >/dev/null 2>&1
# Wine's PowerShell is a stub that does nothing and succeeds. The probe in
# its place fails, as PowerShell does wherever Windows cannot provision the
# package: the install must not.
system32=$WINEPREFIX/drive_c/windows/system32
[[ $arch == x64 || ! -d $WINEPREFIX/drive_c/windows/syswow64 ]] || system32=$WINEPREFIX/drive_c/windows/syswow64
cp "$probe" "$system32/WindowsPowerShell/v1.0/powershell.exe"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;powershell.exe=n"
run "$system32/WindowsPowerShell/v1.0/powershell.exe" -File x.ps1 >/dev/null 2>&1 &&
  fail "the stand-in for PowerShell does not fail"
# It writes down each script it is given, with its arguments, and whether the
# script was there to run: powershell_runs prints those lines, and takes them
# away, so that they are no file of the install.
runs=$system32/WindowsPowerShell/v1.0/powershell-runs.txt
[[ $(cat "$runs") == 'missing x.ps1' ]] || fail "the stand-in for PowerShell does not write down its script"
powershell_runs() { tr -d '\r' <"$runs" 2>/dev/null || true; rm -f "$runs"; }
rm "$runs"
# Where Windows puts a program for every user: a 32-bit one on 64-bit Windows
# goes to Program Files (x86).
program_files='Program Files'
[[ $arch == x64 || ! -d "$WINEPREFIX/drive_c/Program Files (x86)" ]] || program_files='Program Files (x86)'
installed="C:\\$program_files\\zel\\zel.exe"
take() { snapshot "$1" hklm='HKEY_LOCAL_MACHINE\Software' hkcu=HKCU; }

check_installed() {  # SNAPSHOT VERSION [KIND, as check_verb takes it]
  cmp -s "$WINEPREFIX/drive_c/$program_files/zel/zel.exe" "$build/zel.exe" ||
    fail "$1: $installed differs or is missing"
  # The previous release had no zel-desktop.exe.
  [[ $1 == older ]] || cmp -s "$WINEPREFIX/drive_c/$program_files/zel/zel-desktop.exe" "$build/zel-desktop.exe" ||
    fail "$1: zel-desktop.exe differs or is missing"
  check_menu_files "$1" "$WINEPREFIX/drive_c/$program_files/zel"
  cmp -s "$WINEPREFIX/drive_c/$program_files/zel/zel-menu.ps1" "$(dirname "$0")/../../packaging/appx/zel-menu.ps1" ||
    fail "$1: zel-menu.ps1 differs or is missing"
  check_verb "$1.hklm" HKEY_LOCAL_MACHINE "$installed" ${3:-}
  check_apps_entry "$1.hklm" "$2"

  # Nothing in any user's profile: no file, and no key or value in HKCU.
  local profile
  profile=$(added before.files "$1.files" | grep '^. drive_c/users/') && fail "$1: in the profile:"$'\n'"$profile"
  profile=$(diff "$work/before.hkcu.txt" "$work/$1.hkcu.txt" | grep '^[<>] .') &&
    fail "$1: in HKCU:"$'\n'"$profile"
  return 0
}

take before

echo "== the sparse package's provisioning, which cannot fail the install"
# Deferred, as the system, with its exit status ignored (34 + 64 + 1024 +
# 2048): the script the MSI carries, in the architecture's own PowerShell,
# given the package's family name.
package=$(printf '%s\n' "${msi_args[@]}" | sed -n 's/^-DMENU_PACKAGE=//p')
family=$(python3 "$(dirname "$0")/../../packaging/appx/make-sparse-package" --family-name "$package")
[[ $family =~ ^zel\.ContextMenu_[0-9a-hjkmnp-tv-z]{13}$ ]] || fail "the package's family name is '$family'"
[[ $arch == x64 ]] && system=System64Folder || system=SystemFolder
actions=$(msiinfo export "$msi" CustomAction | tr -d '\r' | cut -f1-4)
for row in "RegisterMenuPackage provision" "RemoveMenuPackage deprovision"; do
  grep -qxF "${row% *}	3170	INSTALLDIR	\"[$system]WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile -NonInteractive -ExecutionPolicy Bypass -File \"[INSTALLDIR]zel-menu.ps1\" ${row#* } $family" \
    <<<"$actions" || fail "no ${row% *} that runs zel-menu.ps1 as the system and ignores its result:"$'\n'"$actions"
done
sequence=$(msiinfo export "$msi" InstallExecuteSequence | tr -d '\r')
grep -qx 'RegisterMenuPackage	NOT REMOVE	5010' <<<"$sequence" &&
  grep -qx 'RemoveMenuPackage	REMOVE="ALL"	3490' <<<"$sequence" ||
  fail "the package's actions are not where they belong:"$'\n'"$(grep Menu <<<"$sequence")"

# log LOG ACTION: Windows Installer's own log (Wine's is in the ANSI code
# page) shows that ACTION ran and ended in success for Windows Installer,
# whatever PowerShell returned: Wine has no package manager. msiexec's own
# status says the rest of the install went on.
log() {
  local text
  text=$(tr -d '\0\r' <"$work/$1")
  grep -E "^Action ended [0-9:]+: $2\. Return value 1\.$" <<<"$text" ||
    fail "$1 does not show $2 run and its result ignored:"$'\n'"$(grep -i menu <<<"$text")"
}

echo "== install the previous release, $older"
msiexec /i "$old_msi"
script="present C:\\$program_files\\zel\\zel-menu.ps1"
[[ $(powershell_runs) == "$script provision $family" ]] ||
  fail "the install did not run the installed zel-menu.ps1 to provision $family"
take older
check_installed older "$older" command

echo "== upgrade to $version"
msiexec /i "$msi" /l*v "$(windows_path "$work/install.log")"
# The older version's package goes before the newer one is provisioned: the
# other way round, its removal would take the newer one from every user.
[[ $(powershell_runs) == "$script deprovision $family"$'\n'"$script provision $family" ]] ||
  fail "the upgrade did not deprovision the older package, then provision the newer"
take installed
log install.log RegisterMenuPackage
check_installed installed "$version"
added before.files installed.files
# What it wrote under HKLM\Software, Windows Installer's own records aside.
added before.hklm.txt installed.hklm.txt | grep -v '^$' |
  awk '/^\[/ { show = !index($0, "\\Installer\\") && !index($0, "\\Installer]") } show' || true

echo "== convert through the context menu's classic entry, $(classic_kind)"
check_classic machine
label=$(run "$probe" label machine) || fail "$label"
[[ $label == "Invert bits with zel" ]] || fail "the verb's label, through MUIVerb, is '$label'"
rm -r "$WINEPREFIX"/drive_c/users/*/Temp/zel\ verb\ *

echo "== uninstall"
msiexec /x "$msi" /l*v "$(windows_path "$work/remove.log")"
[[ $(powershell_runs) == "$script deprovision $family" ]] ||
  fail "the uninstall did not run zel-menu.ps1, still installed, to deprovision $family"
take removed
log remove.log RemoveMenuPackage
[[ -z $(entries removed.hklm) ]] || fail "Apps still lists zel"
# What the uninstall left, against the prefix before the install. Windows
# Installer makes its own folder and keys on first use and keeps them: they
# are allowed if empty, as each file, key or value in them would show as a
# line of its own.
diff "$work/before.files" "$work/removed.files" | grep '^[<>]' | tee "$work/left.files" || true
diff "$work/before.hklm.txt" "$work/removed.hklm.txt" | grep '^[<>] .' | tee "$work/left.hklm" || true
diff "$work/before.hkcu.txt" "$work/removed.hkcu.txt" | grep '^[<>] .' | tee "$work/left.hkcu" || true
left=$(grep -vxF '> d drive_c/windows/Installer' "$work/left.files") && fail "files left or lost: $left"
left=$(grep -vE '^> \[HKEY_LOCAL_MACHINE\\Software\\(Classes|Microsoft\\Windows\\CurrentVersion)\\Installer(\\[^]]*)?\]$' \
  "$work/left.hklm") && fail "HKLM keys or values left or lost: $left"
left=$(cat "$work/left.hkcu") && [[ -n $left ]] && fail "HKCU keys or values left or lost: $left"

echo "== a build without a signing key: the classic entry shows"
msiexec /i "$unsigned"
take unsigned
check_verb unsigned.hklm HKEY_LOCAL_MACHINE "$installed"
folder=$WINEPREFIX/drive_c/$program_files/zel
cmp -s "$folder/zel-menu.dll" "$build/zel-menu.dll" || fail "unsigned: zel-menu.dll differs or is missing"
[[ ! -e $folder/zel-menu.msix && ! -e $folder/Assets ]] || fail "unsigned: the sparse package's files are there"
check_classic machine
rm -r "$WINEPREFIX"/drive_c/users/*/Temp/zel\ verb\ *
msiexec /x "$unsigned"
take unsigned-removed
diff "$work/removed.hklm.txt" "$work/unsigned-removed.hklm.txt" | grep '^[<>] .' && fail "unsigned: HKLM not as before"
diff "$work/removed.files" "$work/unsigned-removed.files" | grep '^[<>] ' && fail "unsigned: files not as before"

if [[ $arch == x86 ]]; then
  echo "== on 32-bit Windows: the verb names the class, which COM creates"
  use_32bit_prefix
  installed='C:\Program Files\zel\zel.exe'
  msiexec /i "$msi"
  take win32
  check_verb win32.hklm HKEY_LOCAL_MACHINE "$installed" handler
  check_classic machine
  msiexec /x "$msi"
fi
echo "check_msi_machine: ok"
