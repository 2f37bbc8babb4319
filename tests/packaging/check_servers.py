"""check_servers.py SERVER WORK: run by check_servers.sh under Xvfb, on a
session bus of its own, with the launcher installed in WORK/usr. Starts the
notification server SERVER, and has the launcher convert two slow files,
named beyond ASCII, twice: once to the end, once pressing the server's
Cancel as a user would (dunst: `dunstctl action`, which it offers through
its menu; the others: a click with xdotool on the button where the
accessibility tree says it is drawn, with the pointer rested first on a
banner that shows its buttons only so; Plasma: its job's Stop). dbus-monitor
records what the server received and answered. Exits 77, saying why, where
the server is missing or does not start."""
import atexit
import os
import signal
import subprocess
import sys

from gi.repository import Gio, GLib

sys.dont_write_bytecode = True  # nothing written beside the sources
import bus_monitor  # noqa: E402
from bus_monitor import wait_for  # noqa: E402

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
    # Its notifications and jobs are drawn by the desktop's panel.
    "plasmashell": (["/usr/bin/plasmashell", "--no-respawn"], "plasma-desktop"),
}
# Plasma's desktop, without which the shell has nothing to show.
PLASMA_DESKTOP = "/usr/share/plasma/shells/org.kde.plasma.desktop"
WORK = "Inverting bits of 2 files"  # the job's title, and GNOME Shell's words
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


command, package = PROGRAMS[server]
if not os.access(command[0], os.X_OK):
    skip(f"{command[0]} is not installed (Debian: {package})")
if server == "plasmashell" and not os.path.isdir(PLASMA_DESKTOP):
    skip(f"{PLASMA_DESKTOP} is not installed (Debian: {package})")
log = open(os.path.join(work, f"{server}.log"), "w")
environment = dict(os.environ)
# GNOME Shell's login-manager code throws without a system bus, and Plasma's
# asks it for disks and power: a stand-in, with nothing on it, serves, and
# keeps the machine's own out of the test.
system = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                           f"--address=unix:dir={os.path.join(work, 'bus')}"], stdout=subprocess.PIPE, text=True)
environment["DBUS_SYSTEM_BUS_ADDRESS"] = system.stdout.readline().strip()


@atexit.register
def stop_the_rest():
    """However the test ends, all else on this bus is stopped: the server,
    and what the bus started for it, which outlives it (Plasma's daemons) and
    would hold the test's output open."""
    def ask(method, *arguments):
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                             GLib.Variant("(s)", arguments) if arguments else None, None,
                             Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        names = [n for n in ask("ListNames") if n.startswith(":")]
    except GLib.Error:
        names = []  # no bus: nothing on it
    for name in names:
        try:
            pid = ask("GetConnectionUnixProcessID", name)
            if pid != os.getpid():
                os.kill(pid, signal.SIGTERM)
        except (GLib.Error, ProcessLookupError):
            pass  # gone already
    system.terminate()


if server == "gnome-shell":
    # The shell's first start in a home greets the user with a tour, and
    # without a display manager warns that the screen cannot lock; each in
    # front of all else, once: this home has had both.
    shown = os.path.join(os.environ["HOME"], ".local/share/gnome-shell")
    os.makedirs(shown, exist_ok=True)
    open(os.path.join(shown, "lock-warning-shown"), "w").close()
    settings = os.path.join(os.environ["HOME"], ".config/glib-2.0/settings")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "keyfile"), "w") as f:
        f.write("[org/gnome/shell]\nwelcome-dialog-last-shown-version='999'\n")
    environment["GSETTINGS_BACKEND"] = "keyfile"
if server == "plasmashell":
    # Qt tells the accessibility tree of its windows only where asked at its
    # start, before this test reads it.
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=environment)
# The name is taken once the server answers; dbus-run-session would start
# another server for the asking, so the call waits for this one's name, and
# on Plasma for its job view, which the launcher asks only where it runs.
names = ["org.freedesktop.Notifications"] + (["org.kde.JobViewServer"] if server == "plasmashell" else [])
owned = all(subprocess.run(["gdbus", "wait", "--session", "--timeout", "60", name],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0 for name in names)
if not owned or process.poll() is not None:
    process.kill()
    with open(log.name) as f:
        said = f.read().strip().splitlines()
    skip(f"{server} did not start: {said[-1] if said else 'it said nothing'}")

# zel reads each slow file through, a sixteenth every half second (every
# SLOW_ZEL_PAUSE seconds), before the real zel converts it.
zel = os.path.join(prefix, "bin/zel")
if not os.path.exists(zel + ".real"):
    os.rename(zel, zel + ".real")
    with open(zel, "w") as f:
        f.write(f"""#!/usr/bin/python3
import os, sys, time
with open(sys.argv[1], "rb", buffering=0) as f:
    step = max(os.fstat(f.fileno()).st_size // 16, 1)
    while f.read(step):
        time.sleep(float(os.environ.get("SLOW_ZEL_PAUSE", "0.5")))
os.execv({zel + ".real"!r}, [{zel!r}] + sys.argv[1:])
""")
    os.chmod(zel, 0o755)

monitor_log = os.path.join(work, f"{server}.monitor")
monitor = subprocess.Popen(bus_monitor.MONITOR, stdout=open(monitor_log, "w"), stderr=subprocess.DEVNULL)
# The monitor listens once it has named itself on the bus.
wait_for(lambda: os.path.getsize(monitor_log) > 0, 10)
NAMES = ["Поток 照片.bin", "صورة.bin"]


def drawn(node):
    """Where NODE is drawn on the screen, or None: the tree holds much that
    is hidden, and nodes that go as it is read."""
    import pyatspi
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        return None
    return box if box.x >= 0 and box.y >= 0 and box.width > 0 else None


def tree():
    """Every node of the accessibility tree, read as it stands."""
    import pyatspi
    pending = [pyatspi.Registry.getDesktop(0)]
    while pending:
        node = pending.pop()
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            yield node, node.getRoleName(), node.name
        except Exception:
            continue
        pending.extend(reversed([c for c in children if c is not None]))


def point(box, *click):
    return subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                           *click]).returncode == 0


job_heads = set()  # the labels that head Plasma's job where it is drawn


def plasma_stop():
    """Plasma's Stop, an icon without a name: the first drawn nameless button
    after the bar, in the frame of the job's title."""
    for node, role, name in tree():
        if role != "notification" or name != WORK or not drawn(node):
            continue
        try:
            frame = node.parent
            children = [frame.getChildAtIndex(i) for i in range(frame.childCount)]
            roles = [(c.getRoleName(), c.name) for c in children]
            job_heads.update(name for role, name in roles if role == "label" and name)
            after_bar = children[[r for r, _ in roles].index("progress bar") + 1:]
            return next((c for c in after_bar if c.getRoleName() == "push button" and not c.name and drawn(c)),
                        None)
        except Exception:
            return None  # the job changed as it was read: the next look finds it
    return None


def press_cancel():
    """Cancel, as a user presses it: True once pressed."""
    if server == "dunst":
        return subprocess.run(["dunstctl", "action", "0"]).returncode == 0
    if server == "plasmashell":
        stop = plasma_stop()
        return stop is not None and point(drawn(stop), "click", "1")
    words = None
    for node, role, name in tree():
        if role == "push button" and name == "Cancel" and drawn(node):
            return point(drawn(node), "click", "1")
        if role == "label" and name == WORK and drawn(node):
            words = drawn(node)
    # GNOME Shell draws a banner's buttons once the pointer rests on it.
    if words:
        point(words)
    return False


def rising(what, shown, cancel):
    """The progress rises: as a bar, or in words where the server draws no
    words beside a bar."""
    percents = [int(n["body"].rsplit(" ", 1)[-1].rstrip("%")) for n in shown]
    values = [n["value"] for n in shown]
    check(values == ([None] * len(shown) if server == "xfce4-notifyd" else percents),
          f"{what}: the bar {values}, the words {percents}")
    check(percents == sorted(percents) and (cancel or len(set(percents)) > 1), f"{what}: {percents} do not rise")


def check_job(what, start, cancel, last, made):
    """Plasma's job: asked for by zel's desktop entry, with a Stop; its
    title without the percent, which Plasma draws; the file in hand named
    whole; rising, and at its end the amounts reached, then the end."""
    jobs = bus_monitor.jobs(monitor_log, start)
    views = [c for c in jobs if c["call"] == "requestView"]
    if not check(len(views) == 1 and views[0]["entry"] == "zel" and views[0]["capabilities"] == 1 and
                 views[0]["returned"], f"{what}: the job was asked for as {views}"):
        return
    calls = [c for c in jobs if c["path"] == views[0]["returned"] and c["call"] != "cancelRequested"]
    updates = [c["hints"] for c in calls if c["call"] == "update"]
    check(len(calls) > 2 and calls[-1]["call"] == "terminate" and calls[-2]["call"] == "update",
          f"{what}: the job's calls are {[c['call'] for c in calls]}")
    check(all(u["title"] == WORK and u["descriptionValue1"] in (f"'slow {n}'" for n in NAMES)
              for u in updates[:-1]), f"{what}: the job read {updates}")
    # A cancel drops the copy in hand: the amounts reached fall back to the
    # copies made, each a half of the selection.
    percents = [u["percent"] for u in (updates[:-1] if cancel else updates)]
    check(percents == sorted(percents) and (cancel or len(set(percents)) > 1), f"{what}: {percents} do not rise")
    final, end = updates[-1], calls[-1]
    if cancel:
        check(final["processedAmount.files"] == made and final["processedAmount.bytes"] == made << 20 and
              final["percent"] == 50 * made, f"{what}: the job ends at {final} with {made} copies made")
        check(end["code"] == 1 and end["text"] == last, f"{what}: the job ends with {end}")
        check(any(c["call"] == "cancelRequested" and c["path"] == views[0]["returned"] for c in jobs),
              f"{what}: the server said of no Stop")
    else:
        check(final["percent"] == 100 and final["processedAmount.files"] == final["totalAmount.files"] == 2 and
              final["processedAmount.bytes"] == final["totalAmount.bytes"] == 2 << 20,
              f"{what}: the job ends at {final}")
        check(end["code"] == 0 and end["text"] == "", f"{what}: the job ends with {end}")


for cancel in (True, False):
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
    # The run to be cancelled goes three times slower, so that a click that a
    # busy machine makes late still lands in the first file; it waits for
    # nothing else.
    run = subprocess.Popen([launcher, "--uris", "--"] + [GLib.filename_to_uri(f) for f in files],
                           env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "DISPLAY": os.environ["DISPLAY"],
                                "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
                                "SLOW_ZEL_PAUSE": "1.5" if cancel else "0.5"},
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def notes():
        # GNOME Shell hands each call on to a name of its own: the
        # launcher's are those sent to the notification server's name.
        return [n for n in bus_monitor.notifications(monitor_log, start)
                if n.get("to", "org.freedesktop.Notifications") == "org.freedesktop.Notifications"]

    def progress():
        if server == "plasmashell":
            return [c for c in bus_monitor.jobs(monitor_log, start) if c["call"] == "update"]
        return [n for n in notes() if n.get("body", "").startswith("Inverting bits")]
    if cancel:
        # Once the second update is drawn (on GNOME Shell the one
        # notification, left in place), its Cancel is pressed; a server may
        # take a moment to draw the first.
        drawn_first = 1 if server == "gnome-shell" else 2
        check(wait_for(lambda: len(progress()) >= drawn_first and press_cancel(), 20), f"{what}: no Cancel to press")
    try:
        _, err = run.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        run.kill()
        check(False, f"{what}: the launcher did not end")
        continue
    made = sorted(n for n in os.listdir(folder) if n.endswith(".zel"))
    left = sorted(os.listdir(folder))
    # The copies made before Cancel stay: on a busy machine the click may
    # come once the first file is done.
    if not cancel:
        last = "2 copies are ready"
    elif len(made) == 1:
        last = "Cancelled: 1 copy of 2 was made"
    else:
        last = f"Cancelled: {len(made)} copies of 2 were made"
    # The last call reaches the monitor a moment after the launcher ends.
    wait_for(lambda: any(n.get("body") == last for n in notes()), 5)
    calls = [n for n in notes() if "signal" not in n]
    shown = progress()
    check(run.returncode == 0 and not err, f"{what}: status {run.returncode}, {err!r}")
    check(shown and calls and calls[-1].get("body") == last, f"{what}: the end is {calls[-1:]}, not {last!r}")
    # The server answered every Notify, and each names zel's desktop entry,
    # which is installed.
    check(all(n["id"] for n in calls if "body" in n), f"{what}: a notification the server did not answer: {calls}")
    check(all(n["entry"] == "zel" for n in calls if "body" in n) and
          os.path.exists(os.path.join(prefix, "share/applications/zel.desktop")), f"{what}: not zel's entry: {calls}")
    # The names arrive whole, and the progress rises.
    if server == "plasmashell":
        check_job(what, start, cancel, last, len(made))
    elif server == "gnome-shell":
        # One notification left in place until the end replaces it; after a
        # click on its Cancel the shell may close it first, and the end is
        # then one of its own.
        closed = [n["id"] for n in notes() if n.get("signal") == "NotificationClosed"]
        check(len(shown) == 1 and shown[0]["body"] == WORK and shown[0]["cancel"] and
              (calls[-1]["replaces"] == shown[0]["id"] or
               cancel and calls[-1]["replaces"] == 0 and shown[0]["id"] in closed), f"{what}: {calls}")
    else:
        check(all(n["cancel"] for n in shown), f"{what}: a progress without Cancel")
        check(all(f"'slow {NAMES[0]}'" in n["body"] or f"'slow {NAMES[1]}'" in n["body"] for n in shown),
              f"{what}: the names read {[n['body'] for n in shown]}")
        rising(what, shown, cancel)
    if cancel:
        check(server == "plasmashell" or
              any(n.get("signal") == "ActionInvoked" and n["action"] == "cancel" for n in notes()),
              f"{what}: the server said of no Cancel")
        # Nothing of the copy in hand: the originals, and the copies made
        # before it, of the files in the order chosen.
        kept = [os.path.basename(f) + ".zel" for f in files[:len(made)]]
        check(len(made) < 2 and left == sorted([os.path.basename(f) for f in files] + kept),
              f"{what}: the folder holds {left}")
    else:
        check(made == sorted(os.path.basename(f) + ".zel" for f in files), f"{what}: the copies made are {made}")

if server == "plasmashell":
    # One name heads the job: zel's, from its desktop entry, not the
    # launcher's own.
    check("zel" in job_heads and "zel-desktop" not in job_heads, f"the job is headed {job_heads}")
monitor.terminate()
process.terminate()
for message in failures:
    print(f"check_servers: {message}", file=sys.stderr)
sys.exit(1 if failures else 0)
