#!/usr/bin/env bash
# check_languages.sh BUILD: installs the build under a home's ~/.local and
# reads its report for a missing file in several sessions' languages, each
# line exact: the locales are made with localedef in the build folder (once)
# and found through LOCPATH. A successful run must open no locale file and no
# catalog; a failed one must open its language's catalog.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/locales.sh"
build=$1
recorder=$(cd "$(dirname "$0")" && pwd)/packaging/recording_session.py

locales=$(cd "$build" && pwd)/locales
make_locales "$locales" de_DE.UTF-8 ja_JP.UTF-8 ar_EG.UTF-8 de_DE.ISO-8859-1
cmake --install "$build" --prefix "$work/home/.local" >/dev/null
zel=$work/home/.local/bin/zel
cd "$work"

# line ENVIRONMENT...: zel's line for a missing file in that environment.
line() { env -i LOCPATH="$locales" "$@" "$zel" missing.txt 2>&1 || true; }
expect() {  # WHAT EXPECTED ENVIRONMENT...
  local what=$1 expected=$2 got
  shift 2
  got=$(line "$@")
  [[ $got == "$expected" ]] || fail "$what: got"$'\n'"$got"$'\n'"instead of"$'\n'"$expected"
}
english="zel: cannot open 'missing.txt' for reading: No such file or directory (error 2)"
german="zel: 'missing.txt' kann nicht zum Lesen geöffnet werden: Datei oder Verzeichnis nicht gefunden (Fehler 2)"
japanese="zel: 'missing.txt' を読み込み用に開けません: そのようなファイルやディレクトリはありません (エラー 2)"
french="zel: impossible d'ouvrir 'missing.txt' en lecture: Aucun fichier ou dossier de ce type (erreur 2)"
# Right to left, the line starts with a RIGHT-TO-LEFT MARK, the quoted path
# is isolated (U+2066 ... U+2069), and so is the reason, and within it the
# system's words (U+2068 ... U+2069): glibc has no Arabic words for the error.
arabic=$'\u200f'"zel: تعذّر فتح "$'\u2066'"'missing.txt'"$'\u2069'" للقراءة: "$'\u2068\u2068'"No such file or directory"$'\u2069'" (خطأ 2)"$'\u2069'

expect "LC_ALL=C" "$english" LC_ALL=C LANG=de_DE.UTF-8
expect "no locale set" "$english"
expect "German" "$german" LANG=de_DE.UTF-8
expect "Japanese" "$japanese" LANG=ja_JP.UTF-8
expect "Arabic" "$arabic" LANG=ar_EG.UTF-8
expect "LANGUAGE, a priority list" "$french" LANG=de_DE.UTF-8 LANGUAGE=xx:fr:de
expect "LC_MESSAGES over LANG" "$japanese" LANG=de_DE.UTF-8 LC_MESSAGES=ja_JP.UTF-8
expect "LC_ALL over LC_MESSAGES" "$german" LC_ALL=de_DE.UTF-8 LC_MESSAGES=ja_JP.UTF-8
expect "a language without a translation" "$english" LANG=ja_JP.UTF-8 LANGUAGE=xx
expect "a locale whose characters are not UTF-8" "$english" LANG=de_DE.ISO-8859-1
expect "a locale that is not installed" "$english" LANG=fr_FR.UTF-8

# first_strong: the direction (L, R or AL) of the first strong character of
# each line on standard input, skipping what isolates hold, as a renderer that
# follows the paragraph rule of the bidirectional algorithm finds it; - for a
# line without one.
first_strong() {
  python3 -c '
import sys, unicodedata
for line in sys.stdin.read().splitlines():
    depth, found = 0, "-"
    for c in line:
        kind = unicodedata.bidirectional(c)
        if kind in ("LRI", "RLI", "FSI"):
            depth += 1
        elif kind == "PDI":
            depth = max(depth - 1, 0)
        elif depth == 0 and kind in ("L", "R", "AL"):
            found = kind
            break
    print(found)'
}
# bidi_controls: the bidirectional controls in standard input, as U+XXXX.
bidi_controls() { python3 -c 'import sys; print(" ".join("U+%04X" % ord(c) for c in sys.stdin.read() if c in "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"))'; }

# Right to left, every report reads from the right where the direction comes
# from the first strong character: zel's lines, and the desktop launcher's
# notifications, both zel's reports and the launcher's own refusals. Left to
# right, none holds a bidirectional control.
command -v python3 >/dev/null || fail "python3 is missing (Debian: python3)"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (Debian: dbus-daemon)"
notices=$work/notifications
mkfifo "$work/fifo"
launcher=$work/home/.local/libexec/zel/zel-desktop
# notifications ENVIRONMENT...: the bodies of the launcher's notifications for
# a missing file and for a FIFO, which it refuses itself, one a line, from a
# recording notification server on a session bus of its own.
notifications() {
  rm -f "$notices"
  env -i LOCPATH="$locales" PATH=/usr/bin:/bin "$@" dbus-run-session -- /usr/bin/python3 "$recorder" "$notices" -- \
    "$launcher" missing.txt "$work/fifo" 2>/dev/null && fail "the launcher succeeded on a missing file"
  python3 -c 'import json, sys; [print(json.loads(line)["body"]) for line in open(sys.argv[1])]' "$notices"
}
[[ $(line LANG=ar_EG.UTF-8 | first_strong) == R ]] || fail "the Arabic line does not read from the right"
directions=$(notifications LANG=ar_EG.UTF-8 | first_strong | sort -u)
[[ $directions == R ]] || fail "the Arabic notifications read from: $directions"
for language in C de_DE.UTF-8; do
  controls=$(line LANG=$language | bidi_controls)
  [[ -z $controls ]] || fail "the line in $language holds $controls"
  controls=$(notifications LANG=$language | bidi_controls)
  [[ -z $controls ]] || fail "the notifications in $language hold $controls"
done
[[ $(notifications LANG=de_DE.UTF-8 | wc -l) == 2 ]] || fail "not one notification for each file"

# What each run opens.
command -v strace >/dev/null || fail "strace is missing (Debian: strace)"
opened() { env -i LOCPATH="$locales" LANG=de_DE.UTF-8 strace -f -qq -e trace=%file -o "$work/trace" "$zel" "$@" 2>/dev/null || true; cat "$work/trace"; }
printf 'x' >present.txt
trace=$(opened present.txt)
[[ -s present.txt.zel ]] || fail "the successful run wrote nothing"
! grep -E 'locale|\.mo"|LC_' <<<"$trace" || fail "a successful run opened locale data"
trace=$(opened missing.txt)
grep -q "LC_MESSAGES/zel.mo" <<<"$trace" || fail "a failed run did not open its catalog:"$'\n'"$trace"
echo "check_languages: ok"
