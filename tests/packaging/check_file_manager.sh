#!/usr/bin/env bash
# check_file_manager.sh BUILD [SCREENSHOT]: installs BUILD into a temporary
# prefix and uses "Complement with zel" in a real Nemo under Xvfb, through
# drive_nemo.py: on a file, on two selected files and on a folder. Skips, with
# the reason, where Xvfb or Nemo is missing.
set -euo pipefail
build=$1 screenshot=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run dbus-run-session nemo xdotool gsettings ${screenshot:+import}; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/usr" >/dev/null
mkdir -p "$work/home" "$work/files/sub"
for name in a b c; do head -c 5000 /dev/urandom >"$work/files/$name.bin"; done

# A home of its own, so that no setting or thumbnail of the user's is read
# or written; the installed entries come first among the data folders.
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_DIRS="$work/usr/share:/usr/share" \
  XDG_RUNTIME_DIR="$work/home" LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- /usr/bin/python3 "$here/drive_nemo.py" "$work/files" $screenshot 2>"$work/log" ||
  { cat "$work/log" >&2; exit 1; }
echo "check_file_manager: ok"
