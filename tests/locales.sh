# Sourced by what reads zel in other languages. make_locales DIR LOCALE...:
# makes each LOCALE (such as de_DE.UTF-8) in DIR with localedef, once, with
# no root; run with LOCPATH=DIR to use them. Needs Debian's locales.
make_locales() {
  local dir=$1 locale
  shift
  mkdir -p "$dir"
  for locale in "$@"; do
    [[ -d $dir/$locale ]] || localedef -i "${locale%%.*}" -f "${locale#*.}" "$dir/$locale" || {
      echo "localedef cannot make $locale (Debian: locales)" >&2
      return 1
    }
  done
}
