"""drive_file_manager.py MANAGER WORK [SCREENSHOT]: uses "Invert bits with zel",
in the session's language, in a real file manager (nemo or caja) as a person would, in a running X and
D-Bus session. The accessibility tree says where each file and menu item is;
the mouse and keyboard do the rest.

In WORK/files (a.bin, b.bin, c.bin, the folder sub and the FIFO fifo) it
right-clicks a file and chooses the entry, does the same on two selected
files, and right-clicks the folder, where the entry must be absent, and the
FIFO, where it must be absent or refuse the FIFO at once. Then, in a folder
made here whose own name and whose parent's hold % codes and a newline, it
selects every file of hard names and a photo whose output's place holds a
planted link, and chooses the entry once: every file must be converted
exactly and the link's target left alone. A recording notification server
(recording_session.py) records in WORK/notifications: one notification for
the FIFO, if offered, and one for the link. SCREENSHOT, when given, is where a picture of the first open menu goes.
"""
import gettext
import json
import os
import subprocess
import sys
import time

import pyatspi

from hard_names import FOLDERS, NAMES

name, work = sys.argv[1], sys.argv[2].encode()
# The session's language, as the installed catalogs give it: the entry's label
# and zel's reports are expected in it.
_ = gettext.translation("zel", os.path.join(sys.argv[2], "usr/share/locale"), fallback=True).gettext
ENTRY = _("Invert bits with zel")
MANAGERS = {
    "nemo": (["nemo", "--no-desktop"], "org.nemo.preferences"),
    "caja": (["caja", "--no-desktop", "--no-default-window"], "org.mate.caja.preferences"),
}


def fail(message):
    if screenshot:  # what the screen showed, to see why
        subprocess.run(["import", "-window", "root", screenshot])
    sys.exit(f"drive_file_manager: {name}: {message}")


def wait_for(what, find, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    fail(f"no {what} after {seconds} s")


def locate(role, label):
    """A point on the on-screen node of this role and name ("*": any name), or None.
    Asked in a process of its own, which starts with no cache to go stale and
    can be given up on: a node that is going away can hold a call for long."""
    try:
        found = subprocess.run([sys.executable, __file__, "--locate", name, role, label],
                               capture_output=True, text=True, timeout=20).stdout.split()
    except subprocess.TimeoutExpired:
        return None
    return (int(found[0]), int(found[1])) if found else None


def showing(role, label):
    return lambda: locate(role, label)


if sys.argv[1] == "--locate":
    app_name, role, label = sys.argv[2:5]
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != app_name:
            continue
        for node in pyatspi.findAllDescendants(
                app, lambda n: label in (n.name, "*") and n.getRoleName() == role and
                n.getState().contains(pyatspi.STATE_SHOWING)):
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if box.width > 0 and box.height > 0 and box.x >= 0 and box.y >= 0:
                # Near the left edge: a list takes a click beside a name's
                # text as a click on the folder itself.
                print(box.x + min(10, box.width // 2), box.y + box.height // 2)
                sys.exit(0)
    sys.exit(0)


def click(where, button=1, modifier=None):
    x, y = where
    command = ["xdotool", "mousemove", str(x), str(y), "sleep", "0.3"]
    if modifier:
        command += ["keydown", modifier]
    command += ["click", str(button)]
    if modifier:
        command += ["keyup", modifier]
    subprocess.run(command, check=True)


def cell(label):
    # A file manager's first start on a new machine builds its caches: give it time.
    return wait_for(f"'{label}' in the list", showing("table cell", label), seconds=60)


def open_menu_on(label):
    """Right-clicks the file or folder `label` and waits for its menu."""
    click(cell(label), button=3)
    # Any item will do: the file manager's own words may be in any language.
    return wait_for(f"the context menu of '{label}'", showing("menu item", "*"))


def complemented(path, original):
    def find():
        try:
            with open(path, "rb") as f:
                return f.read() == bytes(255 - b for b in original)
        except FileNotFoundError:
            return False
    return find


def notes():
    """The bodies of the notifications so far, but those of a selection's
    progress, which a slow machine may show: check_progress.py reads those."""
    if not os.path.exists(record):
        return []
    with open(record) as f:
        return [n["body"] for n in map(json.loads, f)
                if n["call"] == "Notify" and not n["hints"].get("category", "").startswith("transfer")]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Manager:
    """The file manager, showing `folder`, for a `with` block."""
    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        self.process = subprocess.Popen(command + [self.folder], stdout=subprocess.DEVNULL)
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()


screenshot = sys.argv[3] if len(sys.argv) > 3 else None
command, schema = MANAGERS[name]
files = os.path.join(work, b"files")
record = os.path.join(work, b"notifications")

# Fresh settings, from the session's own dconf: a list shows each file with
# its place on the screen.
subprocess.run(["gsettings", "set", schema, "default-folder-viewer", "list-view"], check=True)

with Manager(files):
    # One file.
    open_menu_on("a.bin")
    entry = wait_for(f"'{ENTRY}' on a file", showing("menu item", ENTRY))
    if screenshot:
        subprocess.run(["import", "-window", "root", screenshot], check=True)
    click(entry)
    wait_for("a.bin.zel", complemented(os.path.join(files, b"a.bin.zel"),
                                       read(os.path.join(files, b"a.bin"))))
    # A new file takes a row of the list once the manager sees it, and moves
    # the rows below: a click aimed before that lands on another file.
    cell("a.bin.zel")

    # Two selected files: one click, one control-click, the menu on either.
    click(cell("b.bin"))
    click(cell("c.bin"), modifier="ctrl")
    open_menu_on("c.bin")
    click(wait_for(f"'{ENTRY}' on two files", showing("menu item", ENTRY)))
    for base in (b"b.bin", b"c.bin"):
        wait_for(f"{base}.zel", complemented(os.path.join(files, base + b".zel"),
                                             read(os.path.join(files, base))))
        cell(os.fsdecode(base) + ".zel")

    # A folder: its menu opens without the entry.
    open_menu_on("sub")
    time.sleep(0.5)  # the menu is complete once it shows; a moment more costs little
    if showing("menu item", ENTRY)():
        fail(f"'{ENTRY}' is offered on a folder")
    subprocess.run(["xdotool", "key", "Escape"], check=True)

    # A FIFO: the entry is absent, or refuses it at once with a notification.
    open_menu_on("fifo")
    time.sleep(0.5)
    entry = showing("menu item", ENTRY)()
    if entry:
        click(entry)
        refusal = _("will not convert %s: it is not a regular file")
        wait_for("the FIFO's notification", lambda: notes() == [
            refusal.replace("%s", f"'{os.fsdecode(files)}/fifo'")])
    else:
        subprocess.run(["xdotool", "key", "Escape"], check=True)
    print(f"drive_file_manager: {name}: the entry is {'refused' if entry else 'not offered'} "
          "on a FIFO")

    time.sleep(1)  # anything started by mistake has had time to write
    made = sorted(n for n in os.listdir(files) if n.endswith(b".zel"))
    if made != [b"a.bin.zel", b"b.bin.zel", b"c.bin.zel"]:
        fail(f"the folder holds {made}")

# Every hard name at once, and a photo whose output's place holds a planted link.
hard = os.path.join(work, *FOLDERS)
os.makedirs(hard)
for i, base in enumerate(NAMES + [b"anchor.bin", b"photo.jpg"]):
    with open(os.path.join(hard, base), "wb") as f:
        f.write(b"%d:" % i + base)
victim = os.path.join(work, b"victim.txt")
with open(victim, "wb") as f:
    f.write(b"precious")
os.symlink(victim, os.path.join(hard, b"photo.jpg.zel"))
if os.path.exists(record):
    os.remove(record)

with Manager(hard):
    click(cell("anchor.bin"))
    subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
    click(cell("anchor.bin"), button=3)
    click(wait_for(f"'{ENTRY}' on every file", showing("menu item", ENTRY)))
    for base in NAMES + [b"anchor.bin", b"photo.jpg.zel"]:
        wait_for(f"{base}.zel", complemented(os.path.join(hard, base + b".zel"),
                                             read(os.path.join(hard, base))))
    time.sleep(1)  # any notification is on its way by now

if read(victim) != b"precious":
    fail("the planted link's target was written")
if os.path.exists(os.path.join(work, b"pwned")) or os.path.exists(os.path.join(hard, b"pwned")):
    fail("a name ran a command")
before, after = _("will not write %s: it is a symbolic link").split("%s")
if len(notes()) != 1 or not notes()[0].startswith(f"{before}'") or \
        not notes()[0].endswith("/photo.jpg.zel'" + after):
    fail(f"notifications differ: {notes()}")
print(f"drive_file_manager: {name}: ok")
