"""menu_picture.py MANAGER FOLDER FILE OUT: opens FOLDER in MANAGER (nemo or
caja), right-clicks FILE, points at zel's entry in the session's language and
saves the screen to OUT. Runs in an X and D-Bus session of its own, as
scripts/pictures starts it."""
import gettext
import os
import subprocess
import sys
import time

manager, folder, name, out = sys.argv[1:5]
locator = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "packaging",
                       "drive_file_manager.py")
entry = gettext.translation("zel", os.path.expanduser("~/.local/share/locale"),
                            fallback=True).gettext("Invert bits with zel")


def find(role, label, seconds=60):
    """Where the accessibility tree shows `label`, waiting for it."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = subprocess.run([sys.executable, locator, "--locate", manager, role, label],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found
        time.sleep(0.3)
    sys.exit(f"menu_picture: no {role} '{label}' in {manager}")


schema = {"nemo": "org.nemo", "caja": "org.mate.caja"}[manager]
subprocess.run(["gsettings", "set", schema + ".preferences", "default-folder-viewer", "list-view"],
               check=True)
# The narrow side pane clips the names of places.
subprocess.run(["gsettings", "set", schema + ".window-state", "start-with-sidebar", "false"],
               check=True)
process = subprocess.Popen([manager, "--no-desktop", folder], stdout=subprocess.DEVNULL)
try:
    x, y = find("table cell", name)
    subprocess.run(["xdotool", "mousemove", x, y, "click", "1", "sleep", "1"], check=True)
    before = out + ".before.png"
    subprocess.run(["import", "-window", "root", before], check=True)
    subprocess.run(["xdotool", "click", "3"], check=True)
    if manager == "caja":
        # Caja-Actions puts the entries of actions in a submenu of its own.
        x, y = find("menu", "Caja-Actions actions")
        subprocess.run(["xdotool", "mousemove", x, y, "sleep", "1"], check=True)
    x, y = find("menu item", entry)
    subprocess.run(["xdotool", "mousemove", x, y, "sleep", "1"], check=True)
    subprocess.run(["import", "-window", "root", out], check=True)
    # What the right-click changed is the menu (and the status bar's tip):
    # the picture is that, with a margin of the window around it.
    changed = subprocess.run(["convert", before, out, "-compose", "difference", "-composite",
                              "-threshold", "0", "-trim", "-format", "%w %h %X %Y", "info:"],
                             capture_output=True, text=True, check=True).stdout.split()
    width, height, left, top = (int(v) for v in changed)
    margin = 16
    crop = f"{width + 2 * margin}x{height + 2 * margin}+{max(0, left - margin)}+{max(0, top - margin)}"
    subprocess.run(["convert", out, "-crop", crop, "+repage", out], check=True)
    os.remove(before)
finally:
    process.terminate()
    process.wait()
