#!/usr/bin/env bash
# check_desktop_windows.sh BUILD TESTS WINE...: zel-desktop.exe's windows
# under Xvfb, in a Wine prefix of the build's own that has a display from its
# start (the suites' prefix has none, so that a box returns at once there);
# its server is stopped at the end, with the display it knew.
source "$(dirname "$0")/lib.sh"
build=$1 tests=$2
prefix=$(cd "$build" && pwd)/wineprefix-display
wine=()
skip_next=0
for word in "${@:3}"; do
  if ((skip_next)); then skip_next=0; continue; fi
  case $word in
    -u) skip_next=1 ;;  # env -u DISPLAY: this test has one
    WINEPREFIX=*) wine+=("WINEPREFIX=$prefix") ;;
    *) wine+=("$word") ;;
  esac
done
loader=${wine[-1]}
server=$(dirname "$(command -v "$loader" || echo "$loader")")/wineserver
cleanup_also='WINEPREFIX=$prefix "$server" -k 2>/dev/null || true'
own_display 1280x1024x24
DISPLAY=$display "${wine[@]}" "$tests"
echo "check_desktop_windows: ok"
