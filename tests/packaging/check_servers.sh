#!/usr/bin/env bash
# check_servers.sh BUILD: the installed launcher against real notification
# servers, each on a session bus of its own under Xvfb, through
# check_servers.py: dunst, xfce4-notifyd, mate-notification-daemon,
# notification-daemon and GNOME Shell (on X11; ZEL_SERVERS names fewer).
# The verdict is read from what each server received and answered over the
# bus, and its Cancel is pressed as a user would. A server
# that is missing or refuses to start skips its row with the reason; the test
# skips only where every row does.
source "$(dirname "$0")/../lib.sh"
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
need Xvfb xvfb
need dbus-run-session dbus-daemon
need dbus-monitor dbus-bin
need gdbus libglib2.0-bin
need xdotool xdotool
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || skip "GLib's Python bindings are missing (Debian: python3-gi)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "the accessibility bindings are missing (Debian: python3-pyatspi)"
cmake --install "$build" --prefix "$work/usr" >/dev/null
mkdir -p "$work/home"
printf '[global]\n    dmenu = /usr/bin/head -n 1\n' >"$work/dunstrc"

passed=0 skipped=()
for server in ${ZEL_SERVERS:-dunst xfce4-notifyd mate-notification-daemon notification-daemon gnome-shell}; do
  status=0
  own_display 1280x1024x24 +extension GLX
  out=$(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/home" \
    XDG_DATA_DIRS="$work/usr/share:/usr/share" DISPLAY="$display" dbus-run-session -- \
    /usr/bin/python3 "$here/check_servers.py" "$server" "$work" 2>&1) || status=$?
  kill "$display_pid" 2>/dev/null || true
  case $status in
    0) passed=$((passed + 1)); echo "$server: ok"; grep "^$server: " <<<"$out" || true ;;
    77) skipped+=("$server: ${out##*skipped: }") ;;
    *) fail "$server:"$'\n'"$(grep -v '^dbus-daemon\|^SpiRegistry' <<<"$out")" ;;
  esac
done
for reason in "${skipped[@]}"; do echo "skipped: $reason"; done
((passed > 0)) || skip "every server: ${skipped[*]}"
echo "check_servers: $passed servers: ok"
