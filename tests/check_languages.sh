#!/usr/bin/env bash
# check_languages.sh BUILD: installs the build under a home's ~/.local and
# reads its report for a missing file in several sessions' languages, each
# line exact: the locales are made with localedef in the build folder (once)
# and found through LOCPATH. A successful run must open no locale file and no
# catalog; a failed one must open its language's catalog.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/locales.sh"
build=$1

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
# Right to left, the quoted path is isolated: U+2066 ... U+2069. glibc has
# no Arabic words for the error.
arabic="zel: تعذّر فتح "$'\u2066'"'missing.txt'"$'\u2069'" للقراءة: No such file or directory (خطأ 2)"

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
