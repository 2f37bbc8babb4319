# lib.sh: what the shell tests share, sourced first. Strict mode; `fail`
# (exit 1) and `skip` (exit 77, which CTest reports as skipped) with the
# test's name; `need TOOL [DEBIAN-PACKAGE]`, a skip that names a missing tool;
# `need_root WHAT`, a skip without root that CI, which runs as root, fails;
# `release_arches`, the Debian architectures the release has packages for;
# `work`, a folder of the test's own, removed on exit together with whatever
# `cleanup_also` names; `own_display SCREEN`, an Xvfb of the test's own;
# `wine_with_display PREFIX WINE...`, Wine in a prefix of its own; and
# an ERR trap that names the line that failed.
set -Eeuo pipefail
test_name=${0##*/}
test_name=${test_name%.*}
fail() { echo "$test_name: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }
need() {  # TOOL [DEBIAN-PACKAGE]
  command -v "$1" >/dev/null || skip "$1 is not installed${2:+ (Debian: $2)}"
}
need_root() {  # WHAT-NEEDS-IT: skipped without root, except under CI, which runs as root
  [[ $(id -u) != 0 ]] || return 0
  [[ -z ${CI:-} ]] || fail "CI must run as root"
  skip "$1 needs root"
}
release_arches() {  # from the one table of targets
  awk -v host="$(dpkg --print-architecture)" '!/^#/ && NF && $5 != "-" { print ($5 == "+") ? host : $5 }' \
    "$(dirname "${BASH_SOURCE[0]}")/../cmake/targets.table"
}
trap 'echo "$test_name: line $LINENO failed: $BASH_COMMAND" >&2' ERR
work=$(mktemp -d)
cleanup_also=:
trap 'eval "$cleanup_also"; rm -rf "$work"' EXIT
own_display() {  # SCREEN [XVFB-OPTION...]: starts an Xvfb of the test's own, named
  # in $display, its process in $display_pid. The server picks a free number
  # itself and writes it to the pipe: tests that start at once never race
  # for one, as those that look for a free lock file do.
  need Xvfb xvfb
  local pipe number=
  pipe=$(mktemp -u "$work/display.XXXXXX")
  mkfifo "$pipe"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1" "${@:2}" 3>"$pipe" 2>>"$work/xvfb.log" &
  display_pid=$!
  cleanup_also+="; kill $display_pid 2>/dev/null || true"
  read -r -t 30 number <"$pipe" || true
  [[ -n $number ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  display=:$number
}
wine_with_display() {  # PREFIX WINE...: sets `wine` to the suites' Wine command
  # with a prefix of the test's own, which has a display from its start (the
  # suites' prefix has none, so that a box returns at once there); its server
  # is stopped at the end, with the display it knew.
  local prefix=$1 word skip_next=0
  shift
  wine=()
  for word; do
    if ((skip_next)); then skip_next=0; continue; fi
    case $word in
      -u) skip_next=1 ;;  # env -u DISPLAY: this test has one
      WINEPREFIX=*) wine+=("WINEPREFIX=$prefix") ;;
      *) wine+=("$word") ;;
    esac
  done
  local server
  server=$(dirname "$(command -v "${wine[-1]}" || echo "${wine[-1]}")")/wineserver
  cleanup_also+="; WINEPREFIX='$prefix' '$server' -k 2>/dev/null || true"
}
