# Sourced by what reads zel in other languages. make_locales DIR LOCALE...:
# makes each LOCALE (such as de_DE.UTF-8) in DIR with localedef, once, with
# no root; run with LOCPATH=DIR to use them. Needs Debian's locales.
make_locales() {
  local dir=$1 locale
  shift
  mkdir -p "$dir"
  for locale in "$@"; do
    [[ ! -d $dir/$locale ]] || continue
    # Made aside and put in place by name: tests of one build run at once,
    # and none may read a locale another is still writing.
    local made
    made=$(mktemp -d "$dir/.$locale.XXXXXX")
    localedef -i "${locale%%.*}" -f "${locale#*.}" "$made/$locale" || {
      echo "localedef cannot make $locale (Debian: locales)" >&2
      rm -rf "$made"
      return 1
    }
    mv -T "$made/$locale" "$dir/$locale" 2>/dev/null || [[ -d $dir/$locale ]]
    rm -rf "$made"
  done
}
