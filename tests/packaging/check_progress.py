"""check_progress.py BUILD WORK FAULTS: run by check_progress.sh in a session
bus of its own, under Xvfb, with dunst answering as the notification server.
Installs BUILD into WORK and has the launcher convert selections there, with
and without notify-send and gdbus on its PATH (see ROUTES), while
dbus-monitor records every call to the notification server. A file whose
name starts with "slow" is read slowly, by a stand-in that then hands it to
the real zel; one whose name starts with "stopped" is copied by the real zel
under a hidden name (the fault library FAULTS takes O_TMPFILE away), and zel
stops itself part way, until the test continues it. A selection that takes
longer than two seconds must show one notification, replaced in place with a
rising value, and end as the ready, cancelled or closed notification; a
shorter one must show none. Then, each on a bus of its own with
recording_session.py as the desktop: a server without actions, a file that
zel reads twice, a progress that the user closes, the forms of xfce4-notifyd
and GNOME Shell, and Plasma's job view."""
import json
import os
import re
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import bus_monitor  # noqa: E402
from bus_monitor import wait_for  # noqa: E402

build, work, faults = sys.argv[1], sys.argv[2], sys.argv[3]
prefix = os.path.join(work, "usr")
launcher = os.path.join(prefix, "libexec/zel/zel-desktop")
here = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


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
name = os.path.basename(sys.argv[1])
environment = dict(os.environ)
if name.startswith("slow"):
    with open(sys.argv[1], "rb", buffering=0) as f:
        # A file read twice is read through in half the steps, then again.
        passes = 2 if "again" in name else 1
        step = max(os.fstat(f.fileno()).st_size * passes // 16, 1)
        for _ in range(passes):
            f.seek(0)
            while f.read(step):
                time.sleep(0.5)
if name.startswith("stopped"):
    # An AddressSanitizer build of zel takes a preloaded library too.
    asan = environment.get("ASAN_OPTIONS")
    environment.update(LD_PRELOAD={faults!r}, ZEL_FAULT="tmpfile:95,write:stop:65536",
                       ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0")
os.execve({zel + ".real"!r}, [{zel!r}] + sys.argv[1:], environment)
""")


def zels(launcher_pid):
    """The launcher's zel children: pid, whether it is stopped, and whether
    a SIGTERM waits for it."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
            with open(f"/proc/{pid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        fields = stat.split(") ")[-1].split()
        if "(zel" not in stat or int(fields[1]) != launcher_pid or fields[0] == "Z":
            continue
        pending = int(status["SigPnd"], 16) | int(status["ShdPnd"], 16)
        found.append((int(pid), fields[0] == "T", bool(pending & 1 << signal.SIGTERM - 1)))
    return found


def continue_stopped(launcher_pid, only_ended=False):
    """Continues each zel of the launcher's that has stopped itself (with
    only_ended, only one that a SIGTERM waits for, which then takes
    effect). True once the launcher has no zel left."""
    live = zels(launcher_pid)
    for pid, stopped, ended in live:
        if stopped and (ended or not only_ended):
            os.kill(pid, signal.SIGCONT)
    return not live


def caught(pid):
    """The signals that process `pid` has a handler for (/proc's SigCgt mask,
    signal n at bit n - 1), but the C library's own two for its threads,
    signals 32 and 33, whose handlers act only on a signal that the process
    sent itself, and in a build with AddressSanitizer its handlers for the
    faults SIGBUS, SIGFPE and SIGSEGV, which only faulting code raises."""
    with open(f"/proc/{pid}/status") as f:
        mask = next(int(line.split()[1], 16) for line in f if line.startswith("SigCgt:"))
    ours = 1 << 31 | 1 << 32
    with open(f"/proc/{pid}/maps") as f:
        if "libasan" in f.read():
            ours |= 1 << signal.SIGBUS - 1 | 1 << signal.SIGFPE - 1 | 1 << signal.SIGSEGV - 1
    return mask & ~ours


# A PATH without notify-send and gdbus: the launcher needs neither.
bare = os.path.join(work, "bare")
os.makedirs(bare)
for folder in ("/usr/bin", "/bin"):
    for name in os.listdir(folder):
        if name not in ("gdbus", "notify-send") and not os.path.lexists(os.path.join(bare, name)):
            os.symlink(os.path.join(folder, name), os.path.join(bare, name))

ROUTES = {
    "dunst": "/usr/bin:/bin",
    "dunst, without notify-send or gdbus": bare,
}

monitor_log = os.path.join(work, "monitor")
monitor = subprocess.Popen(bus_monitor.MONITOR, stdout=open(monitor_log, "w"), stderr=subprocess.DEVNULL)


def notifications(start):
    """The launcher's notifications, without the server's signals, nor the
    name each was sent to, which on this bus is always dunst's."""
    return [{k: v for k, v in n.items() if k != "to"} for n in bus_monitor.notifications(monitor_log, start)
            if "signal" not in n]


def complement(data):
    return bytes(255 - b for b in data)


ROWS = [  # what, files ("slow" ones are read slowly), Cancel is chosen, the last notification
    ("one slow file", ["slow.bin"], False, "'slow.bin.zel' is ready"),
    # Right to left: a mark first, and each name isolated, as zel writes them.
    ("one slow file, in Arabic", ["slow.bin"], False, "\u200f\u2066'slow.bin.zel'\u2069 جاهز"),
    # A name beyond ASCII, as zel's own line shows it: as itself.
    ("one slow file named in Chinese", ["slow照片.mp4"], False, "'slow照片.mp4.zel' is ready"),
    ("a slow selection", ["a.bin", "slow.bin", "b.bin"], False, "3 copies are ready"),
    ("two equal slow files", ["slow1.bin", "slow2.bin"], False, "2 copies are ready"),
    ("a fast selection", ["a.bin", "b.bin"], False, None),
    ("a slow selection with a failure", ["slow.bin", "gone.bin"], False, "closed"),
    ("Cancel", ["a.bin", "slow.bin", "slow2.bin"], True, "Cancelled: 1 copy of 3 was made"),
    # zel's copy has a hidden name, which only SIGTERM has zel remove.
    ("Cancel, the copy under a hidden name", ["stopped.bin", "b.bin"], True, "Cancelled: 0 copies of 2 were made"),
]


def make(folder, names):
    os.makedirs(folder)
    files = [os.path.join(folder, n) for n in names]
    for name, file in zip(names, files):
        if name != "gone.bin":
            with open(file, "wb") as f:
                f.write(os.urandom(1 << 20 if name.startswith(("slow", "stopped")) else 4096))
    return files


def copies_as_expected(what, folder, names, files, cancel):
    """Each copy made exactly, none past a Cancel, and nothing else left."""
    expected = [f for f in files if not f.endswith("gone.bin")]
    if cancel:
        expected = [f for f in files[:[n.startswith(("slow", "stopped")) for n in names].index(True)]]
    made = [f for f in files if os.path.exists(f + ".zel")]
    check(made == expected, f"{what}: the copies made are {made}")
    for f in made:
        with open(f, "rb") as a, open(f + ".zel", "rb") as b:
            check(b.read() == complement(a.read()), f"{what}: {f}.zel is not its complement")
    left = sorted(os.listdir(folder))
    check(left == sorted([n for n in names if n != "gone.bin"] + [os.path.basename(f) + ".zel" for f in made]),
          f"{what}: the folder holds {left}")


def environment(path, what):
    return {"PATH": path, "LC_ALL": "ar_EG.UTF-8" if "Arabic" in what else "C.UTF-8",
            "LOCPATH": os.environ["LOCPATH"], "DISPLAY": os.environ["DISPLAY"],
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}


row = 0
for route, path in ROUTES.items():
    for what, names, cancel, last in ROWS:
        if route != "dunst" and not cancel:
            continue  # the words and the progress are the same on every PATH
        what = f"{route}, {what}"
        row += 1
        folder = os.path.join(work, f"row{row}")
        files = make(folder, names)
        subprocess.run(["dunstctl", "close-all"], check=True)
        start = os.path.getsize(monitor_log)
        run = subprocess.Popen([launcher, "--uris", "--"] + ["file://" + f for f in files],
                               env=environment(path, what), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if cancel:
            # Once the notification has been replaced with a Cancel button,
            # the server invokes it as a click would.
            if check(wait_for(lambda: len([n for n in notifications(start) if n.get("cancel")]) > 1, 20),
                     f"{what}: no Cancel shown"):
                # zel's child shares the launcher's memory until it execs, so
                # a handler of the launcher's must never run there: with its
                # bus, its loop and zel running, it has none.
                check(caught(run.pid) == 0, f"{what}: the launcher catches signals {caught(run.pid):#x}")
                subprocess.run(["dunstctl", "action", "0"], check=True)
                # A zel that stopped itself takes the launcher's SIGTERM only
                # once continued: each is continued when its SIGTERM waits.
                check(wait_for(lambda: continue_stopped(run.pid, only_ended=True), 30),
                      f"{what}: zel did not end after Cancel")
                continue_stopped(run.pid)
        try:
            _, err = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            continue_stopped(run.pid)
            run.kill()
            check(False, f"{what}: the launcher did not end")
            continue
        # The last call reaches dbus-monitor a moment after the launcher ends.
        wait_for(lambda: last is None or any(n.get("body") == last or "closes" in n or
                                             n.get("icon") == "dialog-error" for n in notifications(start)), 5)
        # The failures' own reports, apart from the selection's notification.
        reports = [n["body"] for n in notifications(start) if n.get("icon") == "dialog-error"]
        notes = [n for n in notifications(start) if n.get("icon") != "dialog-error"]
        check(reports == [f"cannot open '{folder}/gone.bin' for reading: No such file or directory (error 2)"]
              if "gone.bin" in names else not reports, f"{what}: reports {reports}")
        copies_as_expected(what, folder, names, files, cancel)
        check(run.returncode == (1 if "gone.bin" in names else 0), f"{what}: status {run.returncode}, {err!r}")

        progress = [n for n in notes if "body" in n and n["body"].startswith(("Inverting bits: ", "\u200fعكس"))]
        if last is None:
            check(notes == [], f"{what}: notifications {notes}")
            continue
        if not check(progress and notes[0] is progress[0], f"{what}: notifications {notes}"):
            continue
        # One notification, replaced in place: every later call names the first's id.
        first = notes[0]["id"]
        check(first and notes[0]["replaces"] == 0 and
              all(n.get("replaces", n.get("closes")) == first for n in notes[1:]) and
              all(n.get("id", first) == first for n in notes), f"{what}: not replaced in place: {notes}")
        values = [n["value"] for n in progress]
        check(values == sorted(values) and (len(set(values)) > 1 or "stopped.bin" in names),
              f"{what}: the values {values} do not rise")
        check(all(n["cancel"] for n in progress), f"{what}: a progress without a Cancel button")
        if "Arabic" in what:
            check(all(re.fullmatch("\u200fعكس البتّات: \u2066'slow\\.bin'\u2069، \\d+\u00a0%", n["body"]) for n in progress),
                  f"{what}: progress reads {[n['body'] for n in progress]}")
        elif len(names) == 1:
            check(all(re.fullmatch(rf"Inverting bits: '{re.escape(names[0])}', \d+%", n["body"]) for n in progress),
                  f"{what}: progress reads {[n['body'] for n in progress]}")
        else:
            check(all(re.fullmatch(rf"Inverting bits: '[a-z0-9]+\.bin', \d of {len(names)} files, \d+%", n["body"])
                      for n in progress), f"{what}: progress reads {[n['body'] for n in progress]}")
        if "equal" in what:
            # The percent is honest: half the bytes are in the first file.
            firsts = [n["value"] for n in progress if "'slow1.bin'" in n["body"]]
            check(firsts and max(firsts) <= 50, f"{what}: {firsts} while the first of two files is converted")
        if last == "closed":
            check(notes[-1] == {"closes": first}, f"{what}: the progress is not closed: {notes[-1:]}")
        else:
            check(notes[-1]["body"] == last and notes[-1]["transient"] and notes[-1]["value"] is None,
                  f"{what}: the end is {notes[-1:]}, not {last!r}")

monitor.terminate()
monitor.wait()

# Each on a bus of its own, where recording_session.py is the desktop, in the
# form of the server it names.
RECORDED = [  # what, the recorder's options, files, Cancel is pressed
    ("a server without actions", ["--no-actions"], ["a.bin", "slow.bin"], False),
    # zel's stand-in reads the file through, then once more from the start.
    ("a file read twice", [], ["slowagain.bin"], False),
    ("a progress the user closed", ["--close-after", "2"], ["slow.bin", "slow2.bin"], False),
    ("xfce4-notifyd", ["--server", "Xfce Notify Daemon"], ["a.bin", "slow.bin"], False),
    ("GNOME Shell", ["--server", "gnome-shell"], ["slow.bin", "slow2.bin"], False),
    ("GNOME Shell, Cancel", ["--server", "gnome-shell", "--cancel-after", "1"], ["slow.bin", "slow2.bin"], True),
    ("Plasma's job view", ["--job-view"], ["slow.bin", "slow2.bin"], False),
    ("Plasma's job view, Cancel", ["--job-view", "--cancel-after", "2"], ["slow.bin", "slow2.bin"], True),
]
for what, options, names, cancel in RECORDED:
    row += 1
    folder = os.path.join(work, f"row{row}")
    files = make(folder, names)
    record = os.path.join(work, f"record{row}")
    done = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", os.path.join(here, "recording_session.py"),
                           record] + options + ["--", launcher, "--uris", "--"] + ["file://" + f for f in files],
                          env=environment("/usr/bin:/bin", what), stderr=subprocess.PIPE, timeout=120)
    check(done.returncode == 0, f"{what}: status {done.returncode}, {done.stderr!r}")
    copies_as_expected(what, folder, names, files, cancel)
    calls = []
    if os.path.exists(record):
        with open(record) as f:
            calls = [json.loads(line) for line in f]
    notes = [c for c in calls if c["call"] == "Notify"]
    progress = [c for c in notes if c["hints"].get("category") == "transfer"]
    # Every notification, and the job, under zel's desktop entry: its name and icon.
    check(all(c["hints"].get("desktop-entry") == "zel" for c in notes), f"{what}: not named zel: {notes}")
    sentence = rf"Inverting bits: '[a-z0-9]+\.bin', (\d of {len(names)} files, )?\d+%"
    ready = f"{len(names)} copies are ready" if len(names) > 1 else f"'{names[0]}.zel' is ready"
    cancelled = f"Cancelled: 0 copies of {len(names)} were made"
    if "Plasma" in what:
        views = [c for c in calls if c["call"] == "requestView"]
        updates = [c["hints"] for c in calls if c["call"] == "update"]
        ends = [i for i, c in enumerate(calls) if c["call"] == "terminate"]
        check(len(views) == 1 and views[0]["capabilities"] & 1 and views[0]["entry"] == "zel",
              f"{what}: requestView {views}")
        check(not progress, f"{what}: a progress notification beside the job: {progress}")
        # A cancel's last update gives what was done, less than was read.
        percents = [u["percent"] for u in (updates[:-1] if cancel else updates)]
        check(len(updates) >= 2 and percents == sorted(percents) and (cancel or len(set(percents)) > 1),
              f"{what}: the percents {percents} do not rise")
        check(all(u["totalAmount.bytes"] == 2 << 20 and u["totalAmount.files"] == 2 and
                  u["processedAmount.bytes"] <= u["totalAmount.bytes"] for u in updates),
              f"{what}: the amounts {updates}")
        # Plasma draws the percent and the amounts itself, and the file in
        # hand as the first description.
        titled = [u for u in updates if "title" in u]
        check(titled and all(u["title"] == "Inverting bits of 2 files" and u["descriptionLabel1"] == "File" and
                             u["descriptionValue1"] in ("'slow.bin'", "'slow2.bin'") for u in titled),
              f"{what}: the job reads {titled}")
        if not check(len(ends) == 1 and ends[0] > 0 and calls[ends[0]]["code"] == (1 if cancel else 0),
                     f"{what}: the job ends as {[calls[i] for i in ends]}"):
            continue
        # The job stays as its last update left it: at its true end.
        last = calls[ends[0] - 1]
        reached = (0, 0, 0) if cancel else (100, 2 << 20, 2)
        check(last["call"] == "update" and (last["hints"]["percent"], last["hints"]["processedAmount.bytes"],
                                            last["hints"]["processedAmount.files"]) == reached,
              f"{what}: the job ends at {last}, not {reached}")
        # Then a notification says what was done; a cancel stays in the history.
        after = calls[ends[0] + 1:]
        check(len(after) == 1 and after[0]["call"] == "Notify" and
              (after[0]["body"], after[0]["hints"].get("transient", False)) ==
              ((cancelled, False) if cancel else (ready, True)), f"{what}: after the job, {after}")
        continue
    if not check(progress, f"{what}: no progress shown: {calls}"):
        continue
    first = progress[0]["id"]
    check(all(c["replaces"] in (0, first) for c in notes if c["hints"].get("category") != "transfer") and
          notes[-1]["body"] == (cancelled if cancel else ready) and notes[-1]["hints"].get("transient"),
          f"{what}: the end is {notes[-1:]}")
    if "GNOME" in what:
        # One notification with its Cancel, left in place until the end
        # replaces it: the banner of a replaced one never shows its buttons.
        check(len(progress) == 1 and progress[0]["body"] == "Inverting bits of 2 files" and
              progress[0]["actions"] == ["cancel", "Cancel"] and notes[-1]["replaces"] == first,
              f"{what}: progress {progress}, then {notes[-1:]}")
        continue
    values = [c["hints"].get("value") for c in progress]
    check(all(re.fullmatch(sentence, c["body"]) for c in progress), f"{what}: progress reads {progress}")
    check(all(c["replaces"] in (0, first) for c in progress), f"{what}: not replaced in place: {progress}")
    if "xfce" in what:
        # Beside a bar, xfce4-notifyd draws neither the words nor the Cancel.
        check(all(v is None and c["actions"] == ["cancel", "Cancel"] for v, c in zip(values, progress)),
              f"{what}: progress {progress}")
        continue
    check(values == sorted(values) and len(set(values)) > 1, f"{what}: the values {values} do not rise")
    check(all(bool(c["actions"]) == ("--no-actions" not in options) for c in progress),
          f"{what}: Cancel where the server has no actions, or none where it has: {progress}")
    if "closed" in what:
        # Closed by the user, the progress stays closed; the end is a notification of its own.
        closed = [i for i, c in enumerate(calls) if c["call"] == "closed"]
        check(len(closed) == 1 and len(progress) == 2 and
              not [c for c in calls[closed[0]:] if c in progress] and notes[-1]["replaces"] == 0,
              f"{what}: after the close, {calls[closed[0] if closed else 0:]}")

for message in failures:
    print(f"check_progress: {message}", file=sys.stderr)
sys.exit(1 if failures else print(f"check_progress: {row} selections: ok"))
