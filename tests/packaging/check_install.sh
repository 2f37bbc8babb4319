#!/usr/bin/env bash
# check_install.sh BUILD VERSION: installs BUILD into a temporary prefix and
# checks every installed file: the program, a man page that
# groff reads without a warning, the icon in the hicolor theme's sizes, and a
# desktop entry that validates, whose
# Exec line converts a file whose path has blanks in it, and which shows a
# failure, and only a failure, as one desktop notification.
set -euo pipefail
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
installed=$(cd "$prefix/usr" && find . -type f | sort)
expected='./bin/zel
./libexec/zel/zel-desktop
./share/applications/zel.desktop
./share/doc/zel/changelog.gz
./share/doc/zel/copyright
./share/icons/hicolor/16x16/apps/zel.png
./share/icons/hicolor/24x24/apps/zel.png
./share/icons/hicolor/256x256/apps/zel.png
./share/icons/hicolor/32x32/apps/zel.png
./share/icons/hicolor/48x48/apps/zel.png
./share/icons/hicolor/scalable/apps/zel.svg
./share/man/man1/zel.1.gz'
[[ $installed == "$expected" ]] || fail "installed files differ:"$'\n'"$installed"
[[ -x $prefix/usr/bin/zel ]] || fail "bin/zel is not executable"

man=$prefix/usr/share/man/man1/zel.1.gz
warnings=$(zcat "$man" | groff -ww -z -man 2>&1) || fail "groff failed: $warnings"
[[ -z $warnings ]] || fail "groff warns: $warnings"
zcat "$man" | grep -q "\"zel $version\"" || fail "the man page does not name version $version"

desktop=$prefix/usr/share/applications/zel.desktop
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[[ -z $report ]] || fail "desktop-file-validate: $report"

# The entry's icon, by name, in every hicolor size, each PNG as large as its folder says.
[[ $(sed -n 's/^Icon=//p' "$desktop") == zel ]] || fail "the desktop entry's Icon is not zel"
for size in 16 24 32 48 256; do
  png=$prefix/usr/share/icons/hicolor/${size}x$size/apps/zel.png
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  dimensions=$(od -An -tu4 --endian=big -j16 -N8 "$png" | xargs)
  [[ $dimensions == "$size $size" ]] || fail "$png is $dimensions, not $size by $size"
done

# A stand-in notify-send on PATH records each notification, one per line.
mkdir "$prefix/stand-in"
cat >"$prefix/stand-in/notify-send" <<SH
#!/bin/sh
printf '%s|' "\$@" >>"$prefix/notifications"
echo >>"$prefix/notifications"
SH
chmod +x "$prefix/stand-in/notify-send"

# Exec as file managers expand it under the Desktop Entry rules: words split
# at blanks, and %f replaced by the file's path as one argument, blanks and all.
open_with() {
  local word words argv=()
  read -ra words <<<"$(sed -n 's/^Exec=//p' "$desktop")"
  for word in "${words[@]}"; do [[ $word == %f ]] && argv+=("$1") || argv+=("$word"); done
  PATH="$prefix/stand-in:/usr/bin:/bin" "${argv[@]}" 2>/dev/null
}

file="$prefix/My Files/a b.txt"
mkdir -p "$(dirname "$file")"
printf 'abc' >"$file"
open_with "$file" || fail "Exec failed on a good file"
cmp -s "$file.zel" <(printf '\x9e\x9d\x9c') || fail "Exec did not write the complement"
[[ ! -e $prefix/notifications ]] || fail "a success notified: $(cat "$prefix/notifications")"

# The file manager has removed its quoting: a double quote is the name's own,
# and a file named without it is left alone.
printf 'hi' >"$prefix/My Files/say \"hi\".txt"
printf 'other' >"$prefix/My Files/say hi.txt"
open_with "$prefix/My Files/say \"hi\".txt" || fail "Exec failed on a name with double quotes"
cmp -s "$prefix/My Files/say \"hi\".txt.zel" <(printf '\x97\x96') || fail "Exec did not convert say \"hi\".txt"
[[ ! -e "$prefix/My Files/say hi.txt.zel" ]] || fail "Exec converted say hi.txt instead"

# Each failure is one notification whose body is the report with &, < and >
# written as entities, so that no name becomes markup or a link, and which is
# valid UTF-8 even for a name that is not.
notified() {
  local status=0
  rm -f "$prefix/notifications"
  open_with "$1" || status=$?
  [[ $status == 1 ]] || fail "Exec on a missing file exited $status"
  notifications=$(cat "$prefix/notifications")
  [[ $notifications == "--app-name=zel|--icon=dialog-error|--urgency=normal|--|zel|$2|" ]] ||
    fail "notifications differ:"$'\n'"$notifications"
  iconv -f UTF-8 -t UTF-8 "$prefix/notifications" >/dev/null || fail "the notification is not UTF-8"
}
notified "$prefix/My Files/missing.txt" \
  "zel: cannot open '$prefix/My Files/missing.txt' for reading: No such file or directory (error 2)"
notified "$prefix/My Files/<a href='http://x/'>fix</a> & <b>caf"$'\xe9'".txt" \
  "zel: cannot open '$prefix/My Files/&lt;a href=\\'http://x/\\'&gt;fix&lt;/a&gt; &amp; &lt;b&gt;caf\\xe9.txt' for reading: No such file or directory (error 2)"

# Without notify-send, the report still reaches standard error, and the
# status is zel's.
mkdir "$prefix/no-notify"
ln -s "$(command -v sed)" "$(command -v dirname)" "$(command -v readlink)" "$prefix/no-notify/"
status=0
err=$(PATH="$prefix/no-notify" "$prefix/usr/libexec/zel/zel-desktop" "$prefix/gone" 2>&1) || status=$?
[[ $status == 1 && $err == "zel: cannot open '$prefix/gone' for reading: No such file or directory (error 2)" ]] ||
  fail "without notify-send: status $status, report: $err"

report=$(checkbashisms "$prefix/usr/libexec/zel/zel-desktop" 2>&1) || fail "checkbashisms: $report"
echo "check_install: ok"
