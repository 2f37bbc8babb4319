#!/usr/bin/env bash
# check_servers.sh BUILD: the installed launcher against real notification
# servers, each on a session bus of its own under Xvfb, through
# check_servers.py: dunst, xfce4-notifyd, mate-notification-daemon,
# notification-daemon, GNOME Shell (on X11) and Plasma's shell (ZEL_SERVERS
# names fewer). The verdict is read from what each server received and
# answered over the bus, and its Cancel is pressed as a user would. A server
# that is missing or refuses to start skips its row with the reason; the test
# skips only where every row does. Run as root, the session is nobody's: a
# desktop is a user's, and GNOME Shell puts a warning of root in front of all
# else.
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
session=$work/session  # all that the session's user writes
mkdir -p "$session/home" "$session/runtime" "$session/bus"
cmake --install "$build" --prefix "$session/usr" >/dev/null
printf '[global]\n    dmenu = /usr/bin/head -n 1\n' >"$session/dunstrc"
# The bus's socket in a folder of the session's own: /tmp need not be
# writable by all.
cat >"$session/bus.conf" <<END
<busconfig>
  <type>session</type>
  <listen>unix:dir=$session/bus</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
END
as_user=()
if (($(id -u) == 0)); then
  need setpriv util-linux
  chmod 755 "$work"
  chown -R nobody:nogroup "$session"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
chmod 700 "$session/runtime"

passed=0 skipped=()
for server in ${ZEL_SERVERS:-dunst xfce4-notifyd mate-notification-daemon notification-daemon gnome-shell plasmashell}; do
  status=0
  own_display 1280x1024x24 +extension GLX
  out=$("${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$session/home" XDG_RUNTIME_DIR="$session/runtime" \
    XDG_DATA_DIRS="$session/usr/share:/usr/share" DISPLAY="$display" \
    dbus-run-session --config-file="$session/bus.conf" -- \
    /usr/bin/python3 "$here/check_servers.py" "$server" "$session" 2>&1) || status=$?
  kill "$display_pid" 2>/dev/null || true
  case $status in
    0) passed=$((passed + 1)); echo "$server: ok"; grep "^$server: " <<<"$out" || true ;;
    77) reason=${out##*skipped: }; skipped+=("$server: ${reason%%$'\n'*}") ;;
    *) fail "$server:"$'\n'"$(grep -v '^dbus-daemon\|^SpiRegistry' <<<"$out")" ;;
  esac
done
for reason in "${skipped[@]}"; do echo "skipped: $reason"; done
((passed > 0)) || skip "every server: ${skipped[*]}"
echo "check_servers: $passed servers: ok"
