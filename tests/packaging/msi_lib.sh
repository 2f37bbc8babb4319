# msi_lib.sh: what the MSI tests share, sourced with `wine` and `arch` set.
# Each test runs in a new Wine prefix of its own under `work`, removed at the end.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY
cleanup_also='"$(dirname "$wine")/wineserver" -k 2>/dev/null || true'
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }
# Wine keeps only the low 8 bits of an exit code: msiexec's 1603 shows as 67.
run() { "$wine" "$@" </dev/null | tr -d '\r'; }
msiexec() {  # /i or /x, the MSI, then msiexec's other options: quietly, as a deployment would
  local status=0
  run msiexec "$1" "$(windows_path "$2")" /qn "${@:3}" || status=$?
  [[ $status == 0 ]] || fail "msiexec $1 ${2##*/} exited $status"
}
# The registry view that the package writes to.
[[ $arch == x64 ]] && view=64 || view=32
uninstall='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# snapshot NAME LABEL=KEY...: the prefix's files as lines, for diff, in
# NAME.files, and each KEY as .reg text, for value, in NAME.LABEL.txt; keys
# under HKEY_LOCAL_MACHINE in the package's view.
snapshot() {
  local name=$1 pair label key options
  shift
  # msiexec returns while Windows Installer may still tidy up its files: wait
  # for the prefix's last process, so that nothing moves under find.
  "$(dirname "$wine")/wineserver" -w
  (cd "$WINEPREFIX" && find drive_c -printf '%y %p\n' | sort) >"$work/$name.files"
  for pair; do
    label=${pair%%=*} key=${pair#*=} options=()
    [[ $key != HKEY_LOCAL_MACHINE* ]] || options=(/reg:$view)
    run reg export "$key" "$(windows_path "$work/$name.$label")" "${options[@]}" /y >/dev/null
    # Wine's volatile keys of the session come and go with its server, which
    # each snapshot waits out: they are no installer's.
    iconv -f UTF-16 -t UTF-8 "$work/$name.$label" | tr -d '\r' |
      awk '/^\[/ { skip = index($0, "\\Software\\Wine\\Temporary System Parameters") > 0 } !skip' \
        >"$work/$name.$label.txt"
  done
}
# value SNAPSHOT.LABEL KEY NAME: a value's data as the .reg file writes it.
value() {
  KEY="[$2]" NAME="$3=" awk '
    /^\[/ { inside = ($0 == ENVIRON["KEY"]); next }
    inside && index($0, ENVIRON["NAME"]) == 1 { print substr($0, length(ENVIRON["NAME"]) + 1) }' \
    "$work/$1.txt"
}
# entries SNAPSHOT.LABEL: the Uninstall keys, which Apps lists, whose DisplayName is zel.
entries() {
  awk '/^\[/ { key = $0 } $0 == "\"DisplayName\"=\"zel\"" && index(key, "\\Uninstall\\") { print key }' \
    "$work/$1.txt"
}
added() { diff "$work/$1" "$work/$2" | sed -n "s/^> //p" || true; }

# version_after VERSION STEP: VERSION with its last part moved by STEP, or for
# a step back from x.y.0, the one before in the first part that can go back.
version_after() {
  local major minor patch
  IFS=. read -r major minor patch <<<"$1"
  if (($2 > 0 || patch > 0)); then
    echo "$major.$minor.$((patch + $2))"
  elif ((minor > 0)); then
    echo "$major.$((minor - 1)).0"
  else
    echo "$((major - 1)).0.0"
  fi
}

# classic_kind: how the classic verb is installed in this prefix: "handler",
# zel-menu.dll's class, where Explorer is of the DLL's architecture, or
# "command", zel.exe's command line, where it is not (the x86 package in a
# 64-bit prefix), as cmake/msi.cmake's conditions say.
classic_kind() {
  [[ $arch == x86 && -d $WINEPREFIX/drive_c/windows/syswow64 ]] && echo command || echo handler
}

# check_verb SNAPSHOT.LABEL ROOT INSTALLED [KIND]: "Invert bits with zel"
# under ROOT (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE), with zel's icon,
# offered for many files, and one way to run it, as KIND (classic_kind's
# unless given) says: zel-menu.dll beside INSTALLED, by the class that the
# verb names, registered under ROOT; or INSTALLED started on the file.
check_verb() {
  local verb="$2\Software\Classes\*\shell\zel" escaped=${3//\\/\\\\} kind=${4:-$(classic_kind)}
  [[ $(value "$1" "$verb" @) == '"Invert bits with zel"' ]] || fail "$1: no verb named Invert bits with zel"
  [[ $(value "$1" "$verb" '"MultiSelectModel"') == '"Player"' ]] || fail "$1: the verb is hidden beyond 15 files"
  [[ $(value "$1" "$verb" '"Icon"') == "\"\\\"$escaped\\\",0\"" ]] || fail "$1: the verb's icon is not zel's"
  local source classic handler command server
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  classic=$(sed -n 's/^set(ZEL_MENU_CLASSIC_CLSID \(.*\))$/\1/p' "$source/cmake/explorer-menu.cmake")
  handler=$(value "$1" "$verb" '"ExplorerCommandHandler"')
  command=$(grep -cxF "[$verb\\command]" "$work/$1.txt" || true)
  server="$2\Software\Classes\CLSID\{$classic}\InprocServer32"
  if [[ $kind == handler ]]; then
    [[ $handler == "\"{$classic}\"" ]] || fail "$1: the verb's ExplorerCommandHandler is '$handler', not {$classic}"
    [[ $command == 0 ]] || fail "$1: the verb has a command line beside its handler: two ways to run it"
    [[ $(value "$1" "$server" @) == "\"${escaped%zel.exe}zel-menu.dll\"" ]] ||
      fail "$1: the class {$classic} is served by $(value "$1" "$server" @)"
    [[ $(value "$1" "$server" '"ThreadingModel"') == '"Apartment"' ]] || fail "$1: the class is not for Explorer's apartment"
  else
    [[ -z $handler ]] || fail "$1: the verb names the class $handler, which Explorer cannot load here"
    [[ $(value "$1" "$verb\\command" @) == "\"\\\"$escaped\\\" \\\"%1\\\"\"" ]] ||
      fail "$1: the verb's command is $(value "$1" "$verb\\command" @)"
    [[ -z $(value "$1" "$server" @) ]] || fail "$1: the class {$classic} is registered where it cannot be loaded"
  fi
}

# check_classic INSTALLED [machine]: the classic verb, as classic_kind installs
# it, shows for a file and converts it; the DLL's class, where it is the one,
# hides for a folder.
check_classic() {
  local probed
  if [[ $(classic_kind) == handler ]]; then
    probed=$(run "$probe" classic ${1:+"$1"}) || fail "the classic entry: $probed"
  else
    probed=$(run "$probe" verb ${1:+"$1"}) || fail "the context menu's command did not convert: $probed"
  fi
  echo "$probed"
}

# check_apps_entry SNAPSHOT.LABEL VERSION: one entry for zel in Apps, at VERSION.
check_apps_entry() {
  local entry
  entry=$(entries "$1")
  [[ $(wc -l <<<"$entry") == 1 && -n $entry ]] || fail "$1: Apps entries:"$'\n'"$entry"
  entry=${entry:1:-1}
  [[ $(value "$1" "$entry" '"DisplayVersion"') == "\"$2\"" ]] || fail "$1: not version $2 in Apps"
  [[ $(value "$1" "$entry" '"Publisher"') == '"The zel authors"' ]] || fail "$1: no publisher in Apps"
}

# with_menu_package MSI-ARGS...: sets `built_package` to the build's own
# sparse package, if it made one, and `msi_args` to cmake's arguments that
# build the MSI with a sparse package, as a signed release has it, whether or
# not this build was given a certificate: one made here (a throwaway
# certificate, the build's icon as every logo) where it was not. Under Wine
# the package is never registered, so its signature does not matter.
with_menu_package() {
  local source package clsid logo
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  msi_args=("$@")
  package=$(printf '%s\n' "${msi_args[@]}" | sed -n 's/^-DMENU_PACKAGE=//p')
  built_package=$package
  if [[ -z $package ]]; then
    package=$work/zel-menu-$arch.msix
    clsid=$(sed -n 's/^set(ZEL_MENU_CLSID \(.*\))$/\1/p' "$source/cmake/explorer-menu.cmake")
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/menu.key" -out "$work/menu.pem" \
      -days 1 -subj "/CN=zel test publisher" 2>/dev/null
    mkdir -p "$work/logos"
    for logo in StoreLogo Square44x44Logo Square150x150Logo; do
      cp "$build/icon/zel-48.png" "$work/logos/$logo.png"
    done
    python3 "$source/packaging/appx/make-sparse-package" --version "$version" --arch "$arch" \
      --clsid "$clsid" --dll zel-menu.dll --certificate "$work/menu.pem" --logos "$work/logos" \
      --out "$package"
  fi
  msi_args=("${msi_args[@]/#-DMENU_PACKAGE=*/-DMENU_PACKAGE=$package}")
}

# check_menu_files SNAPSHOT FOLDER: the DLL, the package and its logos in the
# installed FOLDER, the same bytes as built.
check_menu_files() {
  cmp -s "$2/zel-menu.dll" "$build/zel-menu.dll" || fail "$1: zel-menu.dll differs or is missing"
  local package
  package=$(printf '%s\n' "${msi_args[@]}" | sed -n 's/^-DMENU_PACKAGE=//p')
  cmp -s "$2/zel-menu.msix" "$package" || fail "$1: zel-menu.msix differs or is missing"
  # The classic entry looks for the family of the build's own package.
  if [[ -n $built_package ]]; then
    local family
    family=$(python3 "$(dirname "${BASH_SOURCE[0]}")/../../packaging/appx/make-sparse-package" --family-name "$package")
    strings -el "$2/zel-menu.dll" | grep -qxF "$family" ||
      fail "$1: zel-menu.dll does not look for the package's family $family"
  fi
  local logo
  for logo in StoreLogo Square44x44Logo Square150x150Logo; do
    unzip -p "$package" "Assets/$logo.png" | cmp -s - "$2/Assets/$logo.png" ||
      fail "$1: the logo Assets/$logo.png is not the package's"
  done
}

# use_32bit_prefix: from here on, a new prefix of 32-bit Windows, where
# Explorer is of the x86 DLL's architecture and the x86 MSI registers its class.
use_32bit_prefix() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  export WINEPREFIX=$work/prefix32 WINEARCH=win32
  run wineboot --init >/dev/null 2>&1
  [[ ! -d $WINEPREFIX/drive_c/windows/syswow64 ]] || fail "the prefix for 32-bit Windows is a 64-bit one"
}
