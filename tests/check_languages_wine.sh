#!/usr/bin/env bash
# check_languages_wine.sh BUILD ZEL.EXE WINE...: zel.exe's line for a missing
# file, each exact, in a Wine started in English, German, Japanese and Arabic
# sessions (locales made with localedef in the build folder, found through
# LOCPATH): zel's words come from its string tables, the error's from Wine.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/locales.sh"
build=$1 zel=$2
# The suites' Wine runs in English (LC_ALL=C.UTF-8): here each run names its own.
wine=("${@:3}")

locales=$(cd "$build" && pwd)/locales
make_locales "$locales" de_DE.UTF-8 ja_JP.UTF-8 ar_EG.UTF-8
cd "$work"
line() {  # LOCALE: zel.exe's line for a missing file
  LOCPATH=$locales "${wine[@]/#LC_ALL=*/LC_ALL=$1}" "$zel" missing.txt 2>&1 </dev/null | tr -d '\r' || true
}
expect() {  # LOCALE EXPECTED
  local got
  got=$(line "$1")
  [[ $got == "$2" ]] || fail "$1: got"$'\n'"$got"$'\n'"instead of"$'\n'"$2"
}
expect C "zel: cannot open 'missing.txt' for reading: Error 2: File not found."
expect de_DE.UTF-8 "zel: 'missing.txt' kann nicht zum Lesen geöffnet werden: Fehler 2: Datei nicht gefunden."
expect ja_JP.UTF-8 "zel: 'missing.txt' を読み込み用に開けません: エラー 2: ファイルが見つかりません。"
# Right to left, the line starts with a RIGHT-TO-LEFT MARK, the quoted path
# is isolated (U+2066 ... U+2069), and so are the reason and, within it, the
# system's words (U+2068 ... U+2069).
expect ar_EG.UTF-8 $'\u200f'"zel: تعذّر فتح "$'\u2066'"'missing.txt'"$'\u2069'" للقراءة: "$'\u2068'"خطأ 2: "$'\u2068'"الملف غير موجود."$'\u2069\u2069'
# Left to right, no bidirectional control at all.
for locale in C de_DE.UTF-8; do
  ! line "$locale" | grep -qF -e $'\u061c' -e $'\u200e' -e $'\u200f' -e $'\u202a' -e $'\u202b' \
    -e $'\u202c' -e $'\u202d' -e $'\u202e' -e $'\u2066' -e $'\u2067' -e $'\u2068' -e $'\u2069' ||
    fail "$locale: the line holds a bidirectional control"
done
echo "check_languages_wine: ok"
