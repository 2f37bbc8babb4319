# Sourced by the package checks. with_translations LIST PREFIX: the sorted file
# list LIST with the translations merged in, under PREFIX/share: a catalog
# for each language in po/LINGUAS, and a manual for each in po/man/po4a.cfg.
with_translations() {
  local po
  po=$(dirname "${BASH_SOURCE[0]}")/../../po
  {
    printf '%s\n' "$1"
    while read -r language; do
      printf '%s/share/locale/%s/LC_MESSAGES/zel.mo\n' "$2" "$language"
    done <"$po/LINGUAS"
    for language in $(sed -n 's/^\[po4a_langs\] *//p' "$po/man/po4a.cfg"); do
      printf '%s/share/man/%s/man1/zel.1.gz\n' "$2" "$language"
    done
  } | LC_ALL=C sort
}
# installed_files PREFIX: every file an install puts under PREFIX, sorted: the
# one list in installed-files beside this, with the translations.
installed_files() {
  with_translations "$(sed "s|^|$1/|" "$(dirname "${BASH_SOURCE[0]}")/installed-files")" "$1"
}
