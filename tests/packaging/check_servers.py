"""check_servers.py SERVER WORK: run by check_servers.sh under Xvfb, on a
session bus of its own, with the launcher installed in WORK/usr. Starts the
notification server SERVER, and has the launcher convert two slow files,
named beyond ASCII, twice: once to the end, once pressing the server's
Cancel as a user would (dunst: `dunstctl action`, which it offers through
its menu; the others: a click with xdotool on the button where the
accessibility tree says it is drawn; not yet on GNOME Shell, whose own
banner stays in front). dbus-monitor records what the server
received and answered. Exits 77, saying why, where the server is missing or
does not start."""
import os
import subprocess
import sys
import time

from gi.repository import GLib

sys.dont_write_bytecode = True  # nothing written beside the sources
import bus_monitor  # noqa: E402

server, work = sys.argv[1], sys.argv[2]
prefix = os.path.join(work, "usr")
launcher = os.path.join(prefix, "libexec/zel/zel-desktop")
PROGRAMS = {  # the server, as its package installs it, and its package
    "dunst": (["/usr/bin/dunst", "-config", os.path.join(work, "dunstrc")], "dunst"),
    "xfce4-notifyd": (["/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"], "xfce4-notifyd"),
    "mate-notification-daemon": (["/usr/lib/mate-notification-daemon/mate-notification-daemon"],
                                 "mate-notification-daemon"),
    "notification-daemon": (["/usr/lib/notification-daemon/notification-daemon"], "notification-daemon"),
    # On X11 under Xvfb, as the window manager.
    "gnome-shell": (["/usr/bin/gnome-shell", "--x11", "--sm-disable"], "gnome-shell gjs"),
}
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def wait_for(find, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.1)
    return None


command, package = PROGRAMS[server]
if not os.access(command[0], os.X_OK):
    skip(f"{command[0]} is not installed (Debian: {package})")
log = open(os.path.join(work, f"{server}.log"), "w")
environment = dict(os.environ)
if server == "gnome-shell":
    # Its login-manager code throws without a system bus: a stand-in, with
    # nothing on it, serves.
    system = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = system.stdout.readline().strip()
process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=environment)
# The name is taken once the server answers; dbus-run-session would start
# another server for the asking, so the call waits for this one's name.
owned = subprocess.run(["gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.Notifications"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
if not owned or process.poll() is not None:
    process.kill()
    with open(log.name) as f:
        said = f.read().strip().splitlines()
    skip(f"{server} did not start: {said[-1] if said else 'it said nothing'}")

# zel reads each slow file through, a sixteenth every half second, before the
# real zel converts it.
zel = os.path.join(prefix, "bin/zel")
if not os.path.exists(zel + ".real"):
    os.rename(zel, zel + ".real")
    with open(zel, "w") as f:
        f.write(f"""#!/usr/bin/python3
import os, sys, time
with open(sys.argv[1], "rb", buffering=0) as f:
    step = max(os.fstat(f.fileno()).st_size // 16, 1)
    while f.read(step):
        time.sleep(0.5)
os.execv({zel + ".real"!r}, [{zel!r}] + sys.argv[1:])
""")
    os.chmod(zel, 0o755)

monitor_log = os.path.join(work, f"{server}.monitor")
monitor = subprocess.Popen(bus_monitor.MONITOR, stdout=open(monitor_log, "w"), stderr=subprocess.DEVNULL)
# The monitor listens once it has named itself on the bus.
wait_for(lambda: os.path.getsize(monitor_log) > 0, 10)
NAMES = ["Поток 照片.bin", "صورة.bin"]


def press_cancel():
    """Cancel, as a user presses it: True once pressed."""
    if server == "dunst":
        return subprocess.run(["dunstctl", "action", "0"]).returncode == 0
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)

    def buttons(node):
        if node.getRoleName() == "push button" and node.name == "Cancel":
            yield node
        for i in range(node.childCount):
            yield from buttons(node.getChildAtIndex(i))
    for i in range(desktop.childCount):
        for button in buttons(desktop.getChildAtIndex(i)):
            box = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if box.x < 0 or box.y < 0:
                continue  # in the tree, but not drawn
            return subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                                   str(box.y + box.height // 2), "click", "1"]).returncode == 0
    return False


def rising(what, shown, cancel):
    """The progress rises: as a bar, or in words where the server draws no
    words beside a bar."""
    percents = [int(n["body"].rsplit(" ", 1)[-1].rstrip("%")) for n in shown]
    values = [n["value"] for n in shown]
    check(values == ([None] * len(shown) if server == "xfce4-notifyd" else percents),
          f"{what}: the bar {values}, the words {percents}")
    check(percents == sorted(percents) and (cancel or len(set(percents)) > 1), f"{what}: {percents} do not rise")


for cancel in (True, False):
    if cancel and server == "gnome-shell":
        # Its banner shows the Cancel once the pointer rests on it, but under
        # Xvfb the shell's own banner, that the screen cannot lock without
        # its display manager, stays in front of it while the session is idle.
        print(f"{server}: Cancel not pressed: the shell's own banner stays in front of the progress")
        continue
    what = f"{server}, {'Cancel' if cancel else 'to the end'}"
    folder = os.path.join(work, f"{server}-{int(cancel)}")
    os.makedirs(folder)
    files = [os.path.join(folder, "slow " + n) for n in NAMES]
    for file in files:
        with open(file, "wb") as f:
            f.write(os.urandom(1 << 20))
    if server == "dunst":
        # dunst's action is the first notification's: the last run's end goes.
        subprocess.run(["dunstctl", "close-all"], check=True)
    start = os.path.getsize(monitor_log)
    run = subprocess.Popen([launcher, "--uris", "--"] + [GLib.filename_to_uri(f) for f in files],
                           env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "DISPLAY": os.environ["DISPLAY"],
                                "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]},
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def notes():
        # GNOME Shell hands each call on to a name of its own: the
        # launcher's are those sent to the notification server's name.
        return [n for n in bus_monitor.notifications(monitor_log, start)
                if n.get("to", "org.freedesktop.Notifications") == "org.freedesktop.Notifications"]

    def progress():
        return [n for n in notes() if n.get("body", "").startswith("Inverting bits")]
    if cancel:
        # Once the second update is drawn, its Cancel is pressed; a server
        # may take a moment to draw the first.
        check(wait_for(lambda: len(progress()) > 1 and press_cancel(), 20), f"{what}: no Cancel to press")
    try:
        _, err = run.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        run.kill()
        check(False, f"{what}: the launcher did not end")
        continue
    last = "Cancelled: 0 copies of 2 were made" if cancel else "2 copies are ready"
    # The last call reaches the monitor a moment after the launcher ends.
    wait_for(lambda: any(n.get("body") == last for n in notes()), 5)
    calls = [n for n in notes() if "signal" not in n]
    shown = progress()
    check(run.returncode == 0 and not err, f"{what}: status {run.returncode}, {err!r}")
    check(shown and calls[-1].get("body") == last, f"{what}: the end is {calls[-1:]}, not {last!r}")
    # The server answered every Notify, and each names zel's desktop entry,
    # which is installed.
    check(all(n["id"] for n in calls if "body" in n), f"{what}: a notification the server did not answer: {calls}")
    check(all(n["entry"] == "zel" for n in calls if "body" in n) and
          os.path.exists(os.path.join(prefix, "share/applications/zel.desktop")), f"{what}: not zel's entry: {calls}")
    # The names arrive whole, and the progress rises.
    check(all(n["cancel"] for n in shown), f"{what}: a progress without Cancel")
    if server == "gnome-shell":
        # One notification left in place until the end replaces it.
        check(len(shown) == 1 and shown[0]["body"] == "Inverting bits of 2 files" and
              calls[-1]["replaces"] == shown[0]["id"], f"{what}: {calls}")
    else:
        check(all(f"'slow {NAMES[0]}'" in n["body"] or f"'slow {NAMES[1]}'" in n["body"] for n in shown),
              f"{what}: the names read {[n['body'] for n in shown]}")
        rising(what, shown, cancel)
    made = sorted(n for n in os.listdir(folder) if n.endswith(".zel"))
    left = sorted(os.listdir(folder))
    if cancel:
        check(any(n.get("signal") == "ActionInvoked" and n["action"] == "cancel" for n in notes()),
              f"{what}: the server said of no Cancel")
        check(left == sorted(os.path.basename(f) for f in files), f"{what}: the folder holds {left}")
    else:
        check(made == sorted(os.path.basename(f) + ".zel" for f in files), f"{what}: the copies made are {made}")

monitor.terminate()
process.terminate()
if server == "gnome-shell":
    system.terminate()
for message in failures:
    print(f"check_servers: {message}", file=sys.stderr)
sys.exit(1 if failures else 0)
