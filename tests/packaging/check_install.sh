#!/usr/bin/env bash
# check_install.sh BUILD VERSION: installs BUILD into a temporary prefix and
# checks every installed file: the program, a man page that groff reads
# without a warning, the icon in the hicolor theme's sizes, the launcher's
# desktop entry, which makes zel no file's opener, and the file managers' "Complement with
# zel" entries, whose commands convert each selected file and show a failure,
# and only a failure, as one desktop notification per file.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/translations.sh"
recorder=$(cd "$(dirname "$0")" && pwd)/recording_session.py
need dbus-run-session dbus-daemon
need desktop-file-validate desktop-file-utils
# The reports are read in English, whatever the session's language.
export LC_ALL=C
build=$1 version=$2
prefix=$work

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
installed=$(cd "$prefix/usr" && find . -type f | sort)
expected=$(installed_files .)
[[ $installed == "$expected" ]] || fail "installed files differ:"$'\n'"$installed"
[[ -x $prefix/usr/bin/zel ]] || fail "bin/zel is not executable"

# Every manual, in English and translated: groff reads UTF-8 through preconv (-k).
for man in "$prefix"/usr/share/man/man1/zel.1.gz "$prefix"/usr/share/man/*/man1/zel.1.gz; do
  warnings=$(zcat "$man" | groff -k -ww -z -man 2>&1) || fail "groff failed on $man: $warnings"
  [[ -z $warnings ]] || fail "groff warns on $man: $warnings"
  zcat "$man" | grep -q "\"zel $version\"" || fail "$man does not name version $version"
done

share=$prefix/usr/share
launcher=$prefix/usr/libexec/zel/zel-desktop
kde=$share/kio/servicemenus/zel.desktop nemo=$share/nemo/actions/zel.nemo_action
actions=$share/file-manager/actions/zel.desktop nautilus=$share/nautilus-python/extensions/zel.py
# Opening a file never runs zel: nothing claims a type as an application.
! grep -rls '^MimeType=' "$share/applications" 2>/dev/null || fail "an application entry claims file types"
# The launcher's own entry, which gives its notifications and its job zel's
# name and icon, is valid, in no menu, and starts the launcher.
application=$share/applications/zel.desktop
problems=$(desktop-file-validate "$application" 2>&1) && [[ -z $problems ]] || fail "$application: $problems"
for line in Type=Application Name=zel Icon=zel NoDisplay=true "Exec=$launcher -- %F"; do
  grep -qx "$line" "$application" || fail "$application lacks $line"
done
# KDE runs a service menu only when it is owned by root or executable; a data file is 0644.
[[ $(stat -c %a "$kde") == 644 ]] || fail "$kde is not 0644"
for entry in "$kde" "$actions"; do
  grep -qx 'Name=Invert bits with zel' "$entry" || fail "$entry has no 'Invert bits with zel'"
  grep -qx 'Icon=zel' "$entry" || fail "$entry does not show zel's icon"
done
# The entries say in plain words what the action does, where the file manager shows it.
grep -qx 'Name=Invert bits with zel' "$nemo" || fail "$nemo has no 'Invert bits with zel'"
grep -q '^Tooltip=Save a copy of the file beside it, with every bit inverted' "$actions" ||
  fail "$actions has no tooltip that says what it does"
grep -q '^Comment=Save a copy of each selected file beside it, with every bit inverted' "$nemo" ||
  fail "$nemo has no description that says what it does"
grep -qx 'MimeType=all/allfiles;' "$kde" || fail "the service menu is not for files"
grep -qx 'MimeTypes=all/allfiles;!inode/fifo;!inode/socket;!inode/chardevice;!inode/blockdevice;' "$actions" ||
  fail "the file-manager action is not for regular files only"
grep -qx 'Icon-Name=zel' "$nemo" && grep -qx 'Mimetypes=application/octet-stream;' "$nemo" &&
  grep -qx "Dependencies=$launcher;" "$nemo" || fail "the Nemo action is not for regular files only, with zel's icon"
grep -qx "LAUNCHER = \"$launcher\"" "$nautilus" || fail "the Nautilus extension does not name $launcher"

# The icon, by name, in every hicolor size, each PNG as large as its folder says.
for size in 16 24 32 48 256; do
  png=$prefix/usr/share/icons/hicolor/${size}x$size/apps/zel.png
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  dimensions=$(od -An -tu4 --endian=big -j16 -N8 "$png" | xargs)
  [[ $dimensions == "$size $size" ]] || fail "$png is $dimensions, not $size by $size"
done

# An entry's command as its file manager runs it for the selected FILES: the
# Exec line split as a shell would, with %U standing for all of their URIs,
# %F for all of their paths, and %f for one path (the command then runs once
# per file). It runs on a session bus of its own, where a recording
# notification server appends each notification to $prefix/notifications.
run_entry() {
  local entry=$1
  shift
  dbus-run-session -- /usr/bin/python3 "$recorder" "$prefix/notifications" -- \
    /usr/bin/python3 -c "$entry_runner" "$entry" "$@" 2> >(grep -v '^dbus-daemon' >&2 || true)
}
# notes: each notification's icon, summary and body, one a line.
notes() {
  [[ ! -e $prefix/notifications ]] ||
    /usr/bin/python3 -c 'import json, sys
for n in map(json.loads, open(sys.argv[1])):
    print(n["icon"], n["summary"], n["body"], sep="|")' "$prefix/notifications"
}
entry_runner=$(cat <<'PY'
import os, shlex, subprocess, sys, urllib.parse
entry, files = sys.argv[1], sys.argv[2:]
exec_lines = [line[5:] for line in open(entry) if line.startswith("Exec=")]
assert len(exec_lines) == 1, exec_lines
words = shlex.split(exec_lines[0])
lists = {"%U": ["file://" + urllib.parse.quote(os.fsencode(f)) for f in files], "%F": files}
if "%f" in words:
    runs = [[file if word == "%f" else word for word in words] for file in files]
else:
    runs = [[w for word in words for w in lists.get(word, [word])]]
status = 0
for argv in runs:
    status = subprocess.run(argv, stderr=subprocess.DEVNULL).returncode or status
sys.exit(status)
PY
)
open_with() { run_entry "$actions" "$@"; }

file="$prefix/My Files/a b.txt"
mkdir -p "$(dirname "$file")"
printf 'abc' >"$file"
open_with "$file" || fail "Exec failed on a good file"
cmp -s "$file.zel" <(printf '\x9e\x9d\x9c') || fail "Exec did not write the complement"
[[ -z $(notes) ]] || fail "a success notified: $(notes)"

# The file manager has removed its quoting: a double quote is the name's own,
# and a file named without it is left alone.
printf 'hi' >"$prefix/My Files/say \"hi\".txt"
printf 'other' >"$prefix/My Files/say hi.txt"
open_with "$prefix/My Files/say \"hi\".txt" || fail "Exec failed on a name with double quotes"
cmp -s "$prefix/My Files/say \"hi\".txt.zel" <(printf '\x97\x96') || fail "Exec did not convert say \"hi\".txt"
[[ ! -e "$prefix/My Files/say hi.txt.zel" ]] || fail "Exec converted say hi.txt instead"

# Each failure is one notification whose body is the report with &, < and >
# written as entities, so that no name becomes markup or a link; a name that
# is not UTF-8 reads as zel shows it.
notified() {
  local status=0
  rm -f "$prefix/notifications"
  open_with "$1" || status=$?
  [[ $status == 1 ]] || fail "Exec on a missing file exited $status"
  # Under the header "zel", the report without its own "zel: ".
  [[ $(notes) == "dialog-error|zel|${2#zel: }" ]] || fail "notifications differ:"$'\n'"$(notes)"
}
notified "$prefix/My Files/missing.txt" \
  "zel: cannot open '$prefix/My Files/missing.txt' for reading: No such file or directory (error 2)"
notified "$prefix/My Files/<a href='http://x/'>fix</a> & <b>caf"$'\xe9'".txt" \
  "zel: cannot open '$prefix/My Files/&lt;a href=\\'http://x/\\'&gt;fix&lt;/a&gt; &amp; &lt;b&gt;caf\\xe9.txt' for reading: No such file or directory (error 2)"

# Each entry converts every selected file in a run of its own: a missing one
# is one notification, and the others are still converted.
for entry in "$kde" "$actions" "$nemo"; do
  rm -f "$prefix/notifications" "$prefix/My Files/"*.zel
  status=0
  run_entry "$entry" "$prefix/My Files/a b.txt" \
    "$prefix/My Files/gone.txt" "$prefix/My Files/say hi.txt" || status=$?
  cmp -s "$prefix/My Files/a b.txt.zel" <(printf '\x9e\x9d\x9c') &&
    cmp -s "$prefix/My Files/say hi.txt.zel" <(printf '\x90\x8b\x97\x9a\x8d') ||
    fail "${entry##*/} did not convert each selected file"
  [[ $(notes | wc -l) == 1 && $(notes) == *"gone.txt' for reading"* ]] ||
    fail "${entry##*/}: notifications differ: $(notes)"
done

# GNOME Files' extension, against a stand-in for its Python binding: an item
# only when every selected file is a regular file (or a link to one), and one
# launcher run for the selection, given the URIs after "--"; a launcher that
# cannot start is reported, not raised into GNOME Files.
/usr/bin/python3 - "$nautilus" "$launcher" <<'PY' || fail "the Nautilus extension misbehaves"
import runpy, sys, types
spawned = []
class Error(Exception):
    message = "cannot start"
def spawn_async(argv):
    spawned.append(argv)
    if any(a.endswith("/broken") for a in argv):
        raise Error()
class MenuItem:
    def __init__(self, **kw): self.kw, self.handlers = kw, []
    def connect(self, signal, handler, *data): self.handlers.append((handler, data))
gi = types.ModuleType("gi"); repository = types.ModuleType("gi.repository")
repository.GObject = types.SimpleNamespace(GObject=type("GObject", (), {}))
repository.Nautilus = types.SimpleNamespace(MenuProvider=type("MenuProvider", (), {}), MenuItem=MenuItem)
repository.GLib = types.SimpleNamespace(spawn_async=spawn_async, Error=Error)
repository.Gio = types.SimpleNamespace(FileType=types.SimpleNamespace(REGULAR=1, DIRECTORY=2, SPECIAL=4))
sys.modules.update({"gi": gi, "gi.repository": repository})
extension = runpy.run_path(sys.argv[1])
class Info:
    def __init__(self, uri, kind=1): self.uri, self.kind = uri, kind
    def get_uri_scheme(self): return self.uri.split(":")[0]
    def get_file_type(self): return self.kind
    def get_uri(self): return self.uri
provider = extension["ZelMenuProvider"]()
files = [Info("file:///d/a%20b.txt"), Info("file:///d/broken"), Info("file:///d/caf%E9")]
assert provider.get_file_items(files + [Info("file:///d/folder", kind=2)]) == []
assert provider.get_file_items(files + [Info("file:///d/fifo", kind=4)]) == []
assert provider.get_file_items([Info("trash:///x")]) == []
[item] = provider.get_file_items(files)
assert item.kw["label"] == "Invert bits with zel" and item.kw["icon"] == "zel", item.kw
assert item.kw["tip"].startswith("Save a copy of each selected file beside it, with every bit inverted"), item.kw
[item] = provider.get_file_items(None, files)  # the older call, with the window first
for handler, data in item.handlers: handler(item, *data)
launcher = sys.argv[2]
assert spawned == [[launcher, "--uris", "--"] + [f.uri for f in files]], spawned
PY

# Without a session bus, and so without any notification server, every file
# is still converted, the report still reaches standard error, and the
# status is zel's. The launcher is a program of its own, linked with GLib.
printf 'x' >"$prefix/present"
status=0
err=$(env -i PATH=/nowhere "$launcher" "$prefix/gone" "$prefix/present" 2>&1) || status=$?
[[ $status == 1 && $err == "zel: cannot open '$prefix/gone' for reading: No such file or directory (error 2)" ]] ||
  fail "without a session bus: status $status, report: $err"
[[ $(od -An -tx1 "$prefix/present.zel") == " 87" ]] || fail "without a session bus, nothing was converted"
[[ $(head -c 4 "$launcher" | od -An -c | tr -d ' ') == 177ELF ]] || fail "the launcher is not an ELF program"
echo "check_install: ok"
