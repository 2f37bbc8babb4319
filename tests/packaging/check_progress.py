"""check_progress.py BUILD WORK: run by check_progress.sh in a session bus of
its own, under Xvfb, with dunst answering as the notification server. Installs
BUILD into WORK and has the launcher convert selections there, through each
route that a desktop offers it (see ROUTES), while dbus-monitor records every
call to the notification server. A file whose name starts with "slow" is read
slowly, by a stand-in that then hands it to the real zel. A selection that
takes longer than two seconds must show one notification, replaced in place
with a rising value, and end as the ready, cancelled or closed notification;
a shorter one must show none."""
import os
import re
import stat
import subprocess
import sys
import time

build, work = sys.argv[1], sys.argv[2]
prefix = os.path.join(work, "usr")
launcher = os.path.join(prefix, "libexec/zel/zel-desktop")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def wait_for(find, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.1)
    return None


def executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
zel = os.path.join(prefix, "bin/zel")
os.rename(zel, zel + ".real")
# Reads a slow file through, a sixteenth every half second, with the one read
# only descriptor whose offset the launcher follows; then the real zel
# converts it, in the same process.
executable(zel, f"""#!/usr/bin/python3
import os, sys, time
if os.path.basename(sys.argv[1]).startswith("slow"):
    with open(sys.argv[1], "rb", buffering=0) as f:
        step = max(os.fstat(f.fileno()).st_size // 16, 1)
        while f.read(step):
            time.sleep(0.5)
os.execv({zel + ".real"!r}, [{zel!r}] + sys.argv[1:])
""")

# libnotify 0.7.9's notify-send, which replaces nothing, and a PATH without
# gdbus beside it.
old = os.path.join(work, "old")
os.makedirs(old)
executable(os.path.join(old, "notify-send"), """#!/bin/sh
for a do
  case $a in
    -p | --print-id | -r* | --replace-id* | -A* | --action* | -e | --transient | -w | --wait)
      echo "Unknown option $a" >&2
      exit 1
      ;;
  esac
done
if [ "$1" = --help ]; then
  /usr/bin/notify-send --help | grep -v -e --print-id -e --replace-id -e --action -e --transient -e --wait
  exit
fi
exec /usr/bin/notify-send "$@"
""")
oldest = os.path.join(work, "oldest")
os.makedirs(oldest)
for folder in ("/usr/bin", "/bin"):
    for name in os.listdir(folder):
        if name not in ("gdbus", "notify-send") and not os.path.lexists(os.path.join(oldest, name)):
            os.symlink(os.path.join(folder, name), os.path.join(oldest, name))
os.symlink(os.path.join(old, "notify-send"), os.path.join(oldest, "notify-send"))

# How the notification is replaced, by the PATH that offers it.
ROUTES = {
    "libnotify 0.8": "/usr/bin:/bin",
    "libnotify 0.7.9 and gdbus": f"{old}:/usr/bin:/bin",
    "libnotify 0.7.9 alone": oldest,
}

monitor_log = os.path.join(work, "monitor")
monitor = subprocess.Popen(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'",
                            "type='method_return'"],
                           stdout=open(monitor_log, "w"), stderr=subprocess.DEVNULL)


def messages(start):
    """The messages that dbus-monitor recorded from offset `start` on."""
    with open(monitor_log) as f:
        f.seek(start)
        text = f.read()
    return re.split(r"\n(?=\S)", text)


def notifications(start):
    """The launcher's notifications: Notify and CloseNotification, in order,
    each Notify with the id that the server returned for it."""
    found, returns = [], {}
    blocks = messages(start)
    for block in blocks:
        head = re.match(r"method return .*sender=\S+ -> destination=(\S+) .*reply_serial=(\d+)", block)
        number = re.search(r"^\s+uint32 (\d+)$", block, re.M)
        if head and number:
            returns[head.groups()] = int(number.group(1))
    for block in blocks:
        head = re.match(r"method call .*sender=(\S+) -> .* serial=(\d+) .*member=(\w+)", block)
        if not head:
            continue
        sender, serial, member = head.groups()
        strings = re.findall(r'^\s+string "(.*)"$', block, re.M)
        numbers = [int(n) for n in re.findall(r"^\s+uint32 (\d+)$", block, re.M)]
        if member == "Notify" and strings[0] == "zel":
            value = re.search(r'string "value"\s+variant\s+int32 (\d+)', block)
            found.append({"replaces": numbers[0], "id": returns.get((sender, serial)), "icon": strings[1],
                          "body": strings[3],
                          "value": int(value.group(1)) if value else None,
                          "cancel": 'string "cancel"' in block, "transient": 'string "transient"' in block})
        elif member == "CloseNotification":
            found.append({"closes": numbers[0]})
    return found


def complement(data):
    return bytes(255 - b for b in data)


ROWS = [  # what, files ("slow" ones are read slowly), Cancel is chosen, the last notification
    ("one slow file", ["slow.bin"], False, "'slow.bin.zel' is ready"),
    # Right to left: a mark first, and each name isolated, as zel writes them.
    ("one slow file, in Arabic", ["slow.bin"], False, "\u200f\u2066'slow.bin.zel'\u2069 جاهز"),
    ("a slow selection", ["a.bin", "slow.bin", "b.bin"], False, "3 copies are ready"),
    ("a fast selection", ["a.bin", "b.bin"], False, None),
    ("a slow selection with a failure", ["slow.bin", "gone.bin"], False, "closed"),
    ("Cancel", ["a.bin", "slow.bin", "slow2.bin"], True, "Cancelled: 1 copy of 3 was made"),
]

row = 0
for route, path in ROUTES.items():
    for what, names, cancel, last in ROWS:
        if (cancel or "Arabic" in what) and route != "libnotify 0.8":
            continue  # no Cancel without libnotify 0.8; the words are the same on every route
        what = f"{route}, {what}"
        row += 1
        folder = os.path.join(work, f"row{row}")
        os.makedirs(folder)
        files = [os.path.join(folder, n) for n in names]
        for name, file in zip(names, files):
            if name != "gone.bin":
                with open(file, "wb") as f:
                    f.write(os.urandom(1 << 20 if name.startswith("slow") else 4096))
        subprocess.run(["dunstctl", "close-all"], check=True)
        start = os.path.getsize(monitor_log)
        run = subprocess.Popen([launcher, "--uris", "--"] + ["file://" + f for f in files],
                               env={"PATH": path, "LC_ALL": "ar_EG.UTF-8" if "Arabic" in what else "C.UTF-8",
                                    "LOCPATH": os.environ["LOCPATH"], "DISPLAY": os.environ["DISPLAY"],
                                    "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]},
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if cancel:
            # Once the notification has been replaced with a Cancel button,
            # the server invokes it as a click would.
            if check(wait_for(lambda: len([n for n in notifications(start) if n.get("cancel")]) > 1, 20),
                     f"{what}: no Cancel shown"):
                subprocess.run(["dunstctl", "action", "0"], check=True)
        try:
            _, err = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            check(False, f"{what}: the launcher did not end")
            continue
        # The last call reaches dbus-monitor a moment after the launcher ends.
        wait_for(lambda: last is None or any(n.get("body") == last or "closes" in n or
                                             n.get("icon") == "dialog-error" for n in notifications(start)), 5)
        # The failures' own reports, apart from the selection's notification.
        reports = [n["body"] for n in notifications(start) if n.get("icon") == "dialog-error"]
        notes = [n for n in notifications(start) if n.get("icon") != "dialog-error"]
        check(reports == [f"zel: cannot open '{folder}/gone.bin' for reading: No such file or directory (error 2)"]
              if "gone.bin" in names else not reports, f"{what}: reports {reports}")

        # The copies: each made exactly, or not at all past a Cancel.
        made = [f for f in files if os.path.exists(f + ".zel")]
        expected = [f for f in files if not f.endswith("gone.bin")]
        if cancel:
            expected = expected[:1]
        check(made == expected, f"{what}: the copies made are {made}")
        for f in made:
            with open(f, "rb") as a, open(f + ".zel", "rb") as b:
                check(b.read() == complement(a.read()), f"{what}: {f}.zel is not its complement")
        check(run.returncode == (1 if "gone.bin" in names else 0), f"{what}: status {run.returncode}, {err!r}")

        progress = [n for n in notes if "body" in n and n["body"].startswith(("Inverting bits: ", "\u200fعكس"))]
        if last is None:
            check(notes == [], f"{what}: notifications {notes}")
            continue
        if not check(progress and notes[0] is progress[0], f"{what}: notifications {notes}"):
            continue
        if route == "libnotify 0.7.9 alone":
            # The start and the end, each a notification of its own.
            check(len(notes) == (1 if last == "closed" else 2) and all(n["replaces"] == 0 for n in notes),
                  f"{what}: not the start and the end alone: {notes}")
            check(last == "closed" or notes[-1]["body"] == last, f"{what}: the end is {notes[-1:]}")
            continue
        # One notification, replaced in place: every later call names the first's id.
        first = notes[0]["id"]
        check(first and notes[0]["replaces"] == 0 and
              all(n.get("replaces", n.get("closes")) == first for n in notes[1:]) and
              all(n.get("id", first) == first for n in notes), f"{what}: not replaced in place: {notes}")
        values = [n["value"] for n in progress]
        check(values == sorted(values) and len(set(values)) > 1, f"{what}: the values {values} do not rise")
        check(any(n["cancel"] for n in progress) == (route == "libnotify 0.8"),
              f"{what}: a Cancel button where it should not be, or none where it should")
        if "Arabic" in what:
            check(all(re.fullmatch("\u200fعكس البتّات: \u2066'slow\\.bin'\u2069، \\d+ %", n["body"]) for n in progress),
                  f"{what}: progress reads {[n['body'] for n in progress]}")
        elif len(names) == 1:
            check(all(re.fullmatch(r"Inverting bits: 'slow\.bin', \d+ %", n["body"]) for n in progress),
                  f"{what}: progress reads {[n['body'] for n in progress]}")
        else:
            check(all(re.fullmatch(rf"Inverting bits: '[a-z0-9]+\.bin', \d of {len(names)} files, \d+ %", n["body"])
                      for n in progress), f"{what}: progress reads {[n['body'] for n in progress]}")
        if last == "closed":
            check(notes[-1] == {"closes": first}, f"{what}: the progress is not closed: {notes[-1:]}")
        else:
            check(notes[-1]["body"] == last and notes[-1]["transient"] and notes[-1]["value"] is None,
                  f"{what}: the end is {notes[-1:]}, not {last!r}")

monitor.terminate()
monitor.wait()
for message in failures:
    print(f"check_progress: {message}", file=sys.stderr)
sys.exit(1 if failures else print(f"check_progress: {row} selections: ok"))
