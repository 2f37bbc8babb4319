"""drive_nemo.py FOLDER [SCREENSHOT]: uses "Complement with zel" in Nemo as a
person would, in a running X and D-Bus session: right-clicks a file and
chooses the entry, does the same on two selected files, and right-clicks a
folder, where the entry must be absent. Nemo's accessibility tree says where
each file and menu item is; the mouse does the clicking. FOLDER holds a.bin,
b.bin, c.bin and the folder sub; SCREENSHOT, when given, is where a picture
of the open menu goes."""
import os
import subprocess
import sys
import time

import pyatspi

ENTRY = "Complement with zel"


def fail(message):
    if screenshot:  # what the screen showed, to see why
        subprocess.run(["import", "-window", "root", screenshot])
    sys.exit(f"drive_nemo: {message}")


def wait_for(what, find, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    fail(f"no {what} after {seconds} s")


def locate(role, name):
    """A point on the on-screen node of this role and name, or None.
    Asked in a process of its own, which starts with no cache to go stale and
    can be given up on: a node that is going away can hold a call for long."""
    try:
        found = subprocess.run([sys.executable, __file__, "--locate", role, name],
                               capture_output=True, text=True, timeout=20).stdout.split()
    except subprocess.TimeoutExpired:
        return None
    return (int(found[0]), int(found[1])) if found else None


def showing(role, name):
    return lambda: locate(role, name)


if sys.argv[1] == "--locate":
    role, name = sys.argv[2:4]
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != "nemo":
            continue
        for node in pyatspi.findAllDescendants(
                app, lambda n: n.name == name and n.getRoleName() == role and
                n.getState().contains(pyatspi.STATE_SHOWING)):
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if box.width > 0 and box.height > 0 and box.x >= 0 and box.y >= 0:
                # Near the left edge: Nemo's list takes a click beside a
                # name's text as a click on the folder itself.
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


def open_menu_on(name):
    """Right-clicks the file or folder `name` and waits for its menu."""
    click(wait_for(f"'{name}' in the list", showing("table cell", name)), button=3)
    return wait_for(f"the context menu of '{name}'", showing("menu item", "Open"))


def complemented(path, original):
    def find():
        try:
            with open(path, "rb") as f:
                return f.read() == bytes(255 - b for b in original)
        except FileNotFoundError:
            return False
    return find


def read(name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


folder = sys.argv[1]
screenshot = sys.argv[2] if len(sys.argv) > 2 else None

# Fresh settings, from the session's own dconf: a list shows each file with
# its place on the screen.
subprocess.run(["gsettings", "set", "org.nemo.preferences", "default-folder-viewer",
                "list-view"], check=True)
manager = subprocess.Popen(["nemo", "--no-desktop", folder], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
try:
    # One file.
    open_menu_on("a.bin")
    entry = wait_for(f"'{ENTRY}' on a file", showing("menu item", ENTRY))
    if screenshot:
        subprocess.run(["import", "-window", "root", screenshot], check=True)
    click(entry)
    wait_for("a.bin.zel", complemented(os.path.join(folder, "a.bin.zel"), read("a.bin")))

    # Two selected files: one click, one control-click, the menu on either.
    click(wait_for("'b.bin' in the list", showing("table cell", "b.bin")))
    click(wait_for("'c.bin' in the list", showing("table cell", "c.bin")), modifier="ctrl")
    open_menu_on("c.bin")
    click(wait_for(f"'{ENTRY}' on two files", showing("menu item", ENTRY)))
    for name in ("b.bin", "c.bin"):
        wait_for(f"{name}.zel", complemented(os.path.join(folder, name + ".zel"), read(name)))

    # A folder: its menu opens without the entry.
    open_menu_on("sub")
    time.sleep(0.5)  # the menu is complete once it shows; a moment more costs little
    if showing("menu item", ENTRY)():
        fail(f"'{ENTRY}' is offered on a folder")
    subprocess.run(["xdotool", "key", "Escape"], check=True)

    time.sleep(1)  # anything started by mistake has had time to write
    made = sorted(n for n in os.listdir(folder) if n.endswith(".zel"))
    if made != ["a.bin.zel", "b.bin.zel", "c.bin.zel"]:
        fail(f"the folder holds {made}")
finally:
    manager.terminate()
    manager.wait()
print("drive_nemo: ok")
