#!/usr/bin/env bash
# check_french_punctuation.sh SOURCE: po/update's check of French
# punctuation. msgfmt --check accepts every small catalog below; po/update
# must refuse those that put an ordinary space, or none, before ':', ';', '?'
# or '!' where the mark ends a clause, naming the mark, and accept those that
# put U+00A0 or U+202F there, or where the mark is no punctuation of the
# sentence (a URL, a path, placeholders joined by it, a mark that starts a
# line). Likewise a percent sign: never after an ordinary space, in any
# language, and in French and German after U+00A0 or U+202F. The real French
# catalogs must pass.
source "$(dirname "$0")/lib.sh"
update=$1/po/update

# catalog NAME MSGSTR...: a French catalog with one message per MSGSTR, each
# written as in a catalog (continued lines too). The messages are not marked
# c-format, so that a translation may hold other placeholders than its msgid.
# The catalog's language is $language, French unless told.
language=fr
catalog() {
  local name=$1 i=0 end
  shift
  {
    printf 'msgid ""\nmsgstr ""\n'
    # The header's own "charset=UTF-8; " is no sentence.
    printf '"%s\\n"\n' "Project-Id-Version: zel 1.0.0" "PO-Revision-Date: 2026-12-17 00:00+0000" \
      "Last-Translator: The zel authors <zel@example.invalid>" "Language-Team: $language" "Language: $language" \
      "MIME-Version: 1.0" "Content-Type: text/plain; charset=UTF-8" \
      "Content-Transfer-Encoding: 8bit" "Plural-Forms: nplurals=2; plural=(n > 1);"
    for message do
      end=''
      [[ $message != *'\n"' ]] || end='\n'
      printf '\nmsgid "message %d%s"\nmsgstr %s\n' $((i++)) "$end" "$message"
    done
  } >"$work/$name.po"
  msgfmt --check -o /dev/null "$work/$name.po" || fail "$name: msgfmt --check refuses the catalog itself"
}

nbsp=$'\u00a0' narrow=$'\u202f'
catalog kept "\"Annulé${nbsp}: %s\"" "\"Vraiment${narrow}? %s\"" "\"Encore${narrow}!${narrow}%s\"" \
  "\"un${narrow}; deux %s\"" "\"Quoi${narrow}?!${nbsp}%s\"" "\"« Oui${narrow}! » %s\"" \
  "\"%s (erreur${nbsp}: %%u)\"" "\"%s fin${nbsp}:\\n\"" "\"\\\"%s${nbsp}:\\\" dit-il\""
catalog not-prose '"voir https://example.invalid/a?b=c;d %s"' '"C:\\Données %s"' \
  '"%1$s:%2$s"' '"à 10:30 %s"' '"default:LTR %s"' '": %s en tête"' '"%s\n: en tête de ligne"'
catalog space '"Annulé : %s"'
catalog none '"Annulé: %s"'
catalog question '"Vraiment ? %s"'
catalog exclamation '"Encore! %s"'
catalog semicolon '"un ; deux %s"'
catalog at-end '"%s fin :"'
catalog before-line-end '"%s fin :\n"'
catalog before-quote '"\"%s:\" dit-il"'
catalog after-placeholder '"%s: %s"'
catalog continued '""'$'\n''"Inversion des bits "'$'\n''": %s"'
catalog in-plural-form '"a"'
sed -i 's/^msgstr "a"$/msgid_plural "messages %s"\nmsgstr[0] "Annulé\xc2\xa0: %s"\nmsgstr[1] "Annulés : %s"/' \
  "$work/in-plural-form.po"
msgfmt --check -o /dev/null "$work/in-plural-form.po" || fail "in-plural-form: msgfmt --check refuses it"
catalog percent-kept "\"%s${nbsp}%%\"" "\"%s${narrow}%% %s\"" "\"fait${nbsp}: %s${nbsp}%%\""
catalog percent-space '"%s %%"'
catalog percent-none '"fait%s%%"'
language=de
catalog percent-german-kept "\"%s${nbsp}%%\""
catalog percent-german '"Bits werden invertiert: %s%%"'
language=en
catalog percent-english-kept '"Inverting bits: %s%%"' '"%%s is no percent %s"'
catalog percent-english '"Inverting bits: %s %%"'

# CATALOG, and what po/update must say of its message, or nothing if it passes.
while IFS='|' read -r name said; do
  if out=$("$update" --check "$work/$name.po" 2>&1); then
    [[ -z $said ]] || fail "$name: accepted, though it has $said"
  else
    [[ -n $said ]] || fail "$name: refused:"$'\n'"$out"
    [[ $out == *"$name.po: $said"* ]] || fail "$name: does not say \"$said\":"$'\n'"$out"
    (($(grep -c "^$work/$name.po: " <<<"$out") == 1)) || fail "$name: more than one message named:"$'\n'"$out"
  fi
done <<'EOF'
kept|
not-prose|
space|an ordinary space before ':' in "Annulé : %s"
none|no space before ':' in "Annulé: %s"
question|an ordinary space before '?'
exclamation|no space before '!'
semicolon|an ordinary space before ';'
at-end|an ordinary space before ':' in "%s fin :"
before-line-end|an ordinary space before ':'
before-quote|no space before ':'
after-placeholder|no space before ':' in "%s: %s"
continued|an ordinary space before ':' in "Inversion des bits : %s"
in-plural-form|an ordinary space before ':' in "Annulés : %s"
percent-kept|
percent-space|an ordinary space before '%' in "%s %%"
percent-none|no space that never breaks before '%' in "fait%s%%"
percent-german-kept|
percent-german|no space that never breaks before '%' in "Bits werden invertiert: %s%%"
percent-english-kept|
percent-english|an ordinary space before '%' in "Inverting bits: %s %%"
EOF

french=$(ls "$1"/po/fr*.po "$1"/po/man/fr*.po 2>/dev/null || true)
[[ -n $french ]] || fail "no French catalog in $1/po"
# The German catalog too, for its percent sign.
french+=" $1/po/de.po"
# shellcheck disable=SC2086 # one catalog a word
"$update" --check $french || fail "a French catalog in po/ breaks its punctuation"
echo "check_french_punctuation: ok"
