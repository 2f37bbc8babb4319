"""check_launcher.py BUILD: installs BUILD into a temporary prefix and gives
the desktop launcher names that file managers find hard, in folders whose
names are hard too, as each file manager's entry passes them (see FORMS):
alone and all at once. Each file must be converted exactly and nothing else
touched; each failure must be one notification that reads, once the server
has read its markup, exactly as the line on standard error. Runs on a
session bus of its own, where recording_session.py answers as the
notification server."""
import gettext
import json
import os
import signal
import shutil
import stat
import subprocess
import sys
import tempfile
import urllib.parse

try:
    from gi.repository import GLib
except ImportError:
    print("skipped: GLib's Python bindings are missing (Debian: python3-gi)")
    sys.exit(77)

if "ZEL_NOTIFICATIONS" not in os.environ:
    if not shutil.which("dbus-run-session"):
        print("skipped: dbus-run-session is missing (Debian: dbus-daemon)")
        sys.exit(77)
    here = os.path.dirname(os.path.abspath(__file__))
    place = tempfile.mkdtemp()
    done = subprocess.run(["dbus-run-session", "--", sys.executable, os.path.join(here, "recording_session.py"),
                           os.path.join(place, "notifications"), "--", sys.executable, os.path.abspath(__file__)]
                          + sys.argv[1:])
    shutil.rmtree(place)
    sys.exit(done.returncode)

from hard_names import FOLDERS, NAMES

def glib_uri(path):
    return GLib.filename_to_uri(path, None)


def escaped_uri(path):  # every byte but the unreserved ones escaped
    return "file://" + urllib.parse.quote(path, safe="/")


def localhost_uri(path):  # with a host, and lower-case hex digits
    head, *escapes = glib_uri(path)[len("file://"):].split("%")
    return "file://localhost" + head + "".join("%" + e[:2].lower() + e[2:] for e in escapes)


def utf8(path):
    try:
        return "\ufffd" not in path.decode()
    except UnicodeDecodeError:
        return False


# How each file manager's entry hands a selection of paths to the launcher;
# every run starts in the files' folder.
FORMS = {
    "Nemo, GNOME Files: GLib's URIs": lambda ps: ["--uris", "--"] + [glib_uri(p) for p in ps],
    "Caja: URIs quoted, in one word": lambda ps: [
        "--uri-words", "--", " ".join(GLib.shell_quote(glib_uri(p)) for p in ps)],
    "PCManFM-Qt: bare URIs, in one word": lambda ps: [
        "--uri-words", "--", " ".join(glib_uri(p) for p in ps)],
    "URIs with every byte escaped": lambda ps: ["--uris", "--"] + [escaped_uri(p) for p in ps],
    "URIs with a host": lambda ps: ["--uris", "--"] + [localhost_uri(p) for p in ps],
    "Dolphin: paths": lambda ps: ["--lossy-paths", "--"] + list(ps),
    "Thunar: paths": lambda ps: ["--"] + list(ps),
    # The first file may be one named --uris: after "--" it is a file's name.
    "A terminal: names in the folder": lambda ps: ["--"] + [os.path.basename(p) for p in ps],
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def launch(args, session="C", program=None, preexec=None):
    """Runs the launcher; gives its status, standard error and notifications."""
    if os.path.exists(record):
        os.remove(record)
    done = subprocess.run([program or launcher] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=folder,
                          env={"PATH": "/usr/bin:/bin", "LC_ALL": session, "LOCPATH": locales,
                               "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}, timeout=10,
                          preexec_fn=preexec)
    notes = []
    if os.path.exists(record):
        with open(record) as f:
            notes = [json.loads(line) for line in f]
    # A run that a slow machine keeps past two seconds shows its progress
    # too: check_progress.py reads those.
    return done.returncode, done.stderr, [n for n in notes if n["call"] == "Notify" and
                                          not n["hints"].get("category", "").startswith("transfer")]


def as_read(notification):
    """The body as a person sees it, once the server has read the markup,
    with the notification's "zel" header in front as the report's "zel: ",
    which the body leaves out; right to left, after its mark."""
    body = notification["body"].replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
    if notification["summary"] != "zel" or notification["hints"].get("desktop-entry") != "zel":
        return f"not headed by zel: {notification}"
    if body.startswith(("zel: ", "\u200fzel: ")):
        return f"zel twice: {body}"
    mark = "\u200f" if body.startswith("\u200f") else ""
    return body if body.startswith(("zel ", mark + "zel ")) else mark + "zel: " + body[len(mark):]


def complement(data):
    return bytes(255 - b for b in data)


def snapshot(top):
    found = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            content = b""
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    content = f.read()
            elif stat.S_ISLNK(st.st_mode):
                content = os.readlink(path)
            found[path] = (stat.S_IFMT(st.st_mode), content)
    return found


work = tempfile.mkdtemp().encode()
try:
    subprocess.run(["cmake", "--install", sys.argv[1], "--prefix", os.path.join(work, b"usr")],
                   check=True, stdout=subprocess.DEVNULL)
    launcher = os.path.join(work, b"usr/libexec/zel/zel-desktop")
    record = os.fsencode(os.environ["ZEL_NOTIFICATIONS"])
    # Russian, for a count's three plural forms, and in KOI8-R, where a
    # notification must still be UTF-8; Arabic, written right to left.
    locales = os.path.join(os.path.abspath(sys.argv[1]), "locales")
    subprocess.run(["bash", "-c", 'source "$0" && make_locales "$1" ru_RU.UTF-8 ru_RU.KOI8-R ar_EG.UTF-8',
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "locales.sh"), locales],
                   check=True)

    # Folders with % codes and a newline in their names hold every file.
    folder = os.path.join(work, *FOLDERS)
    os.makedirs(folder)
    paths = [os.path.join(folder, n) for n in NAMES]
    for i, path in enumerate(paths):
        with open(path, "wb") as f:
            f.write(b"%d:" % i + path)

    # Each name in each form, one file per run, then all of them in one run.
    before = snapshot(work)
    for form, args in FORMS.items():
        for selection in [[p] for p in paths] + [paths]:
            if form.startswith("Dolphin"):  # it passes no other names whole; see below
                selection = [p for p in selection if utf8(p)]
            what = f"{form}, {selection[0]!r}" if len(selection) == 1 else f"{form}, all at once"
            status, err, notes = launch(args(selection))
            check(status == 0 and not err and not notes, f"{what}: status {status}, {err!r}, {notes}")
            for path in selection:
                if not os.path.exists(path + b".zel"):
                    check(False, f"{what}: {path!r} not converted")
                    continue
                with open(path, "rb") as f, open(path + b".zel", "rb") as g:
                    check(g.read() == complement(f.read()), f"{what}: {path!r} not its complement")
                os.remove(path + b".zel")
    check(snapshot(work) == before, "a run changed some other file")
    check(not os.path.exists(os.path.join(work, b"pwned")), "a name ran a command")

    # URIs that name a file only when read loosely: each is refused, with one
    # notification, though beside it are the files that a loose reading, or
    # a reading that drops or stops at a byte, would take it for.
    LOOSE = [  # what the URI ends in, how it is shown, the files beside it
        ("x%4", "x%4", [b"x@", b"x%4", b"x\x04"]),  # an escape cut off
        ("x%4G", "x%4G", [b"x%4G", b"x\x04G"]),
        ("100%.txt", "100%.txt", [b"100%.txt", b"100"]),
        ("a\nb", "a\\nb", [b"ab", b"a\nb", b"a"]),
        ("ab\n", "ab\\n", [b"ab", b"ab\n"]),
        ("a\tb", "a\\tb", [b"ab", b"a\tb"]),
        ("a\x1bb", "a\\x1bb", [b"ab", b"a\x1bb"]),
        ("a\x7fb", "a\\x7fb", [b"ab", b"a\x7fb"]),
        ("a b", "a b", [b"a b", b"a"]),
        ("a%2Fb", "a%2Fb", [b"a/b", b"a%2Fb"]),
        ("a%2fb", "a%2fb", [b"a/b", b"a%2fb"]),
        ("a%00b", "a%00b", [b"a", b"ab", b"a%00b"]),
        ("q?y", "q?y", [b"q?y", b"q"]),
        ("n#f", "n#f", [b"n#f", b"n"]),
        ("n%20m#f", "n%20m#f", [b"n m#f", b"n m"]),
    ]
    for i, (end, shown, names) in enumerate(LOOSE):
        place = os.path.join(work, b"loose", b"%d" % i)
        for name in names:
            os.makedirs(os.path.dirname(os.path.join(place, name)), exist_ok=True)
            with open(os.path.join(place, name), "wb") as f:
                f.write(name)
        uri = glib_uri(place) + "/" + end
        line = f"zel: will not convert '{glib_uri(place)}/{shown}': it is not a local file"
        unchanged = {p: found for p, found in snapshot(work).items() if p != record}
        status, err, notes = launch(["--uris", uri])
        check(status != 0, f"{uri!r}: status {status}")
        check(err == line.encode() + b"\n", f"{uri!r}: standard error {err!r}, not {line!r}")
        check(len(notes) == 1 and as_read(notes[0]) == line, f"{uri!r}: notifications {notes}")
        check({p: found for p, found in snapshot(work).items() if p != record} == unchanged,
              f"{uri!r}: a file was converted")

    # Failures, each one notification that reads as the report line.
    os.mkfifo(os.path.join(folder, b"fifo"))
    with open(os.path.join(folder, b"photo.jpg"), "wb") as f:
        f.write(b"photo")
    with open(os.path.join(work, b"victim"), "wb") as f:
        f.write(b"precious")
    os.symlink(os.path.join(work, b"victim"), os.path.join(folder, b"photo.jpg.zel"))
    shown_folder = "%f %U %d 100% %%f dir/new\\nline \\x1b dir"
    shown_work = os.fsdecode(work)
    # The launcher beside a zel that is killed as it starts.
    killed = os.path.join(work, b"killed")
    os.makedirs(os.path.join(killed, b"bin"))
    os.makedirs(os.path.join(killed, b"libexec/zel"))
    subprocess.run(["cp", launcher, os.path.join(killed, b"libexec/zel")], check=True)
    with open(os.path.join(killed, b"bin/zel"), "w") as f:
        f.write("#!/bin/sh\nkill -KILL $$\n")
    os.chmod(os.path.join(killed, b"bin/zel"), 0o755)
    cases = [  # arguments, the line; the launcher where not the installed one, whose zel is killed
        (["--uris", glib_uri(os.path.join(folder, b"fifo"))],
         f"zel: will not convert '{shown_work}/{shown_folder}/fifo': it is not a regular file"),
        (["--uris", "file:///dev/null"],
         "zel: will not convert '/dev/null': it is not a regular file"),
        (["--uris", "trash:///caf%E9"],
         "zel: will not convert 'trash:///caf%E9': it is not a local file"),
        (["--uris", "file:///tmp/a%00b"],
         "zel: will not convert 'file:///tmp/a%00b': it is not a local file"),
        (["--uris", glib_uri(os.path.join(folder, b"gone \\ caf\xe9 \xe2\x80\xae<i>&amp;</i>"))],
         f"zel: cannot open '{shown_work}/{shown_folder}/gone \\\\ caf\\xe9 \\u202e<i>&amp;</i>' "
         "for reading: No such file or directory (error 2)"),
        # Dolphin's name for caf\xe9.txt is that of the file caf\ufffd.txt beside
        # it; U+FFFD is a character that zel shows as itself.
        (["--lossy-paths", os.path.join(folder, "caf\ufffd.txt".encode())],
         f"zel: will not convert '{shown_work}/{shown_folder}/caf\ufffd.txt': its name "
         "may have lost bytes that are not UTF-8, so it may name another file"),
        (["--uris", glib_uri(os.path.join(folder, b"photo.jpg"))],
         f"zel: will not write '{shown_work}/{shown_folder}/photo.jpg.zel': it is a symbolic link"),
        # A quote in a refused name is escaped, or the name would end at it
        # and the rest read as a report of its own.
        (["--uris", "--", "trash:///it's': it is not a regular file"],
         "zel: will not convert 'trash:///it\\'s\\': it is not a regular file': it is not a local file"),
        # zel killed says so, with its status, as the shell gives it.
        (["--", os.path.join(folder, b"plain.txt")], "zel ended with status 137",
         os.path.join(killed, b"libexec/zel/zel-desktop")),
    ]
    for args, line, *program in cases:
        status, err, notes = launch(args, program=program[0] if program else None)
        check(status == (137 if program else 1), f"{args}: status {status}")
        check(err == line.encode() + b"\n", f"{args}: standard error {err!r}, not {line!r}")
        check(len(notes) == 1 and as_read(notes[0]) == line, f"{args}: notifications {notes}")
    with open(os.path.join(work, b"victim"), "rb") as f:
        check(f.read() == b"precious", "the link's target changed")

    # The status is the last failure's, whichever kind: a refusal (1) and a
    # killed zel (137, the launcher beside a zel that is killed), mixed in
    # one selection, in either order.
    plain = os.path.join(folder, b"plain.txt")
    for selection, last in [([plain, "trash:///x"], 1), (["trash:///x", plain], 137),
                            ([plain, "trash:///x", plain, "trash:///y"], 1)]:
        uris = [u if isinstance(u, str) else glib_uri(u) for u in selection]
        status, err, notes = launch(["--uris", "--"] + uris, program=os.path.join(killed, b"libexec/zel/zel-desktop"))
        check(status == last, f"{selection}: status {status}, not {last}")

    # Names beyond ASCII read as themselves, as zel's own line shows them:
    # a Cyrillic FIFO, refused; and in an Arabic session an Arabic one, the
    # line marked right to left and the name isolated, as zel writes them.
    os.mkfifo(os.path.join(folder, "Поток".encode()))
    os.mkfifo(os.path.join(folder, "صورة".encode()))
    arabic = gettext.translation("zel", os.path.join(work, b"usr/share/locale").decode(errors="surrogateescape"),
                                 ["ar"]).gettext("will not convert %s: it is not a regular file")
    check(arabic != "will not convert %s: it is not a regular file", "no Arabic catalog")
    for name, session, line in [
        ("Поток", "C.UTF-8", f"zel: will not convert '{shown_work}/{shown_folder}/Поток': it is not a regular file"),
        ("صورة", "ar_EG.UTF-8",
         "\u200fzel: " + arabic.replace("%s", f"\u2066'{shown_work}/{shown_folder}/صورة'\u2069")),
    ]:
        status, err, notes = launch(["--uris", "--", glib_uri(os.path.join(folder, name.encode()))], session)
        check(status == 1 and err == line.encode() + b"\n", f"{name}: status {status}, {err.decode()!r}, not {line!r}")
        check(len(notes) == 1 and as_read(notes[0]) == line, f"{name}: notifications {notes}")

    # A selection with failures in it: one notification for each, and the
    # others converted all the same; also from a parent that ignores SIGCHLD,
    # which the launcher would inherit, and then hear of no zel's end.
    for what, preexec in [("a mixed selection", None),
                          ("a mixed selection, SIGCHLD ignored",
                           lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))]:
        for n in (b"plain.txt", b"-rf"):
            if os.path.exists(os.path.join(folder, n + b".zel")):
                os.remove(os.path.join(folder, n + b".zel"))
        status, err, notes = launch(["--uris"] + [glib_uri(os.path.join(folder, n))
                                                  for n in (b"plain.txt", b"fifo", b"photo.jpg", b"-rf")],
                                    preexec=preexec)
        check(status == 1 and len(notes) == 2, f"{what}: status {status}, {notes}")
        check(all(os.path.exists(os.path.join(folder, n + b".zel")) for n in (b"plain.txt", b"-rf")),
              f"{what}: a failure stopped the rest of a selection")

    # Many failures in one selection, half of them refused and half zel's:
    # every one a line on standard error, in order, but only the first three
    # a notification each, then one that counts the rest in the session's
    # language, so that a thousand failures do not flood the desktop.
    MANY = [  # failures, session, the last notification
        (3, "C", None),
        (4, "C", "zel: 1 more file could not be converted"),
        (50, "C", "zel: 47 more files could not be converted"),
        (4, "ru_RU.UTF-8", "zel: не удалось преобразовать ещё 1 файл"),
        (24, "ru_RU.UTF-8", "zel: не удалось преобразовать ещё 21 файл"),
        (25, "ru_RU.UTF-8", "zel: не удалось преобразовать ещё 22 файла"),
        (50, "ru_RU.UTF-8", "zel: не удалось преобразовать ещё 47 файлов"),
        # Russian in KOI8-R: English, which is the same in any ASCII-based charset.
        (4, "ru_RU.KOI8-R", "zel: 1 more file could not be converted"),
    ]
    for count, session, last in MANY:
        what = f"{count} failures in {session}"
        status, err, notes = launch(["--uris"] + [glib_uri(os.path.join(work, b"gone-%d" % i)) if i % 2
                                                  else f"trash:///gone-{i}" for i in range(count)], session)
        lines = err.decode().splitlines()
        check(status == 1, f"{what}: status {status}")
        check(len(lines) == count and all(f"/gone-{i}'" in line for i, line in enumerate(lines)),
              f"{what}: standard error {err!r}")
        check([as_read(n) for n in notes] == lines[:3] + ([last] if last else []),
              f"{what}: notifications {notes}")
finally:
    subprocess.run(["rm", "-rf", work])

for message in failures:
    print(f"check_launcher: {message}", file=sys.stderr)
sys.exit(1 if failures else print("check_launcher: ok"))
