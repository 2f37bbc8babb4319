#!/usr/bin/env bash
# check_desktop_windows.sh BUILD TESTS WINE...: zel-desktop.exe's windows
# under Xvfb, in a Wine prefix of the build's own that has a display from its
# start (the suites' prefix has none, so that a box returns at once there);
# its server is stopped at the end, with the display it knew.
source "$(dirname "$0")/lib.sh"
build=$1 tests=$2
wine_with_display "$(cd "$build" && pwd)/wineprefix-display" "${@:3}"
own_display 1280x1024x24
DISPLAY=$display "${wine[@]}" "$tests"
echo "check_desktop_windows: ok"
