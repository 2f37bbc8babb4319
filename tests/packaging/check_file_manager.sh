#!/usr/bin/env bash
# check_file_manager.sh BUILD MANAGER [SCREENSHOT]: installs BUILD into a
# temporary prefix and uses "Invert bits with zel" in a real MANAGER (nemo or
# caja) under Xvfb, through drive_file_manager.py: on a file, on two selected
# files, on a folder, and on a selection of hard names among a FIFO and a
# planted link. Skips, with the reason, where Xvfb or MANAGER is missing.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/../locales.sh"
build=$1 manager=$2 screenshot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
needs=(Xvfb dbus-run-session "$manager" xdotool gsettings ${screenshot:+import})
[[ $manager != caja ]] || needs+=(caja-actions-config-tool)
for tool in "${needs[@]}"; do
  need "$tool"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"

cmake --install "$build" --prefix "$work/usr" >/dev/null
# The session's locale (ZEL_SESSION_LOCALE, or C.UTF-8), made in the build
# folder when it is not C: the entry and the reports are read in its language.
session=${ZEL_SESSION_LOCALE:-C.UTF-8}
locales=$(cd "$build" && pwd)/locales
[[ $session == C.* ]] || make_locales "$locales" "$session"
mkdir -p "$work/home/.config/caja-actions" "$work/files/sub"
for name in a b c; do head -c 5000 /dev/urandom >"$work/files/$name.bin"; done
mkfifo "$work/files/fifo"
# Caja lists its actions at the top of the menu, as Nemo does, rather than
# in a submenu of their own.
printf '[runtime]\nitems-create-root-menu=false\nitems-add-about-item=false\n' \
  >"$work/home/.config/caja-actions/caja-actions.conf"

own_display 1280x800x24
# A home of its own, so that no setting or thumbnail of the user's is read
# or written; the installed entries come first among the data folders.
# A recording notification server records each notification in WORK/notifications.
env -i PATH=/usr/bin:/bin \
  HOME="$work/home" XDG_DATA_DIRS="$work/usr/share:/usr/share" \
  XDG_RUNTIME_DIR="$work/home" LANG="$session" LOCPATH="$locales" PYTHONPATH="$here" DISPLAY="$display" \
  dbus-run-session -- /usr/bin/python3 "$here/recording_session.py" "$work/notifications" -- \
  /usr/bin/python3 "$here/drive_file_manager.py" "$manager" "$work" $screenshot \
  2>"$work/log" || { cat "$work/log" >&2; exit 1; }
echo "check_file_manager: $manager, $session: ok"
