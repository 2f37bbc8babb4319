#!/usr/bin/env bash
# check_progress.sh BUILD FAULTS: the desktop launcher's progress, ready,
# cancelled and closed notifications, through check_progress.py, against dunst
# as the notification server, under Xvfb and a session bus of its own, and
# against a recording server and Plasma's job view. FAULTS is the fault
# library, which gives zel's copy a hidden name. Skips, with the reason, where
# a tool is missing.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/../locales.sh"
build=$1 faults=$2
here=$(cd "$(dirname "$0")" && pwd)
need Xvfb xvfb
need dbus-run-session dbus-daemon
need dbus-monitor dbus-bin
need dunst dunst
need dunstctl dunst
need gdbus libglib2.0-bin
# Hidden from the launcher, which must need it no more than gdbus.
need notify-send libnotify-bin
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || skip "GLib's Python bindings are missing (Debian: python3-gi)"
# dunst gives an action chosen with `dunstctl action` through its menu: the
# menu's first line, the Cancel button, is chosen here.
# Arabic, for the progress written right to left.
locales=$(cd "$build" && pwd)/locales
make_locales "$locales" ar_EG.UTF-8
mkdir -p "$work/home"
own_display 1024x768x24
printf '[global]\n    dmenu = /usr/bin/head -n 1\n' >"$work/dunstrc"
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/home" LOCPATH="$locales" DISPLAY="$display" \
  dbus-run-session -- bash -c '
    dunst -config "$1" >"$2/dunst.log" 2>&1 &
    for i in $(seq 100); do  # until the server answers, at most 10 s
      gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
        --method org.freedesktop.Notifications.GetServerInformation >/dev/null 2>&1 && break
      sleep 0.1
    done
    /usr/bin/python3 "$3/check_progress.py" "$4" "$2" "$5"
    status=$?
    kill %1
    exit $status' _ "$work/dunstrc" "$work" "$here" "$(cd "$build" && pwd)" "$faults"
