#!/usr/bin/env bash
# check_plurals.sh SOURCE: po/update's check of the plural forms. Each small
# catalog below is one that msgfmt --check accepts, since the form that drops
# the count's %s is taken by one number only; po/update must refuse it and
# name that form, and accept forms that keep %s, as %s or %1$s. The real
# catalogs must pass.
source "$(dirname "$0")/lib.sh"
update=$1/po/update

# catalog NAME PLURAL-FORMS FORM...: a catalog of the launcher's count message
# with these forms, each written as in a catalog (continued lines too).
catalog() {
  local name=$1 forms=$2 i=0
  shift 2
  {
    printf 'msgid ""\nmsgstr ""\n'
    printf '"%s\\n"\n' "Project-Id-Version: zel 1.0.0" "PO-Revision-Date: 2026-12-17 00:00+0000" \
      "Last-Translator: The zel authors <zel@example.invalid>" "Language-Team: ${name%%-*}" \
      "Language: ${name%%-*}" "MIME-Version: 1.0" "Content-Type: text/plain; charset=UTF-8" \
      "Content-Transfer-Encoding: 8bit" "Plural-Forms: $forms"
    echo
    printf '#, c-format\nmsgid "%%s more file could not be converted"\n'
    printf 'msgid_plural "%%s more files could not be converted"\n'
    for form do
      printf 'msgstr[%d] %s\n' $((i++)) "$form"
    done
  } >"$work/$name.po"
  msgfmt --check -o /dev/null "$work/$name.po" || fail "$name: msgfmt --check refuses the catalog itself"
}

german='nplurals=2; plural=(n != 1);'
arabic='nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;'
catalog de-whole "$german" '"%s weitere Datei konnte nicht umgewandelt werden"' \
  '"%s weitere Dateien konnten nicht umgewandelt werden"'
catalog de-positional "$german" '"%1$s weitere Datei konnte nicht umgewandelt werden"' \
  '"%1$s weitere Dateien konnten nicht umgewandelt werden"'
catalog de-one-lost "$german" '"eine weitere Datei konnte nicht umgewandelt werden"' \
  '"%s weitere Dateien konnten nicht umgewandelt werden"'
catalog ar-two-lost "$arabic" '"تعذّر تحويل %s ملف آخر"' '"تعذّر تحويل %s ملف آخر"' \
  '"تعذّر تحويل ملفين آخرين"' '"تعذّر تحويل %s ملفات أخرى"' '"تعذّر تحويل %s ملفًا آخر"' \
  '"تعذّر تحويل %s ملف آخر"'
catalog de-continued-lost "$german" '""'$'\n''"eine weitere Datei "'$'\n''"konnte nicht umgewandelt werden"' \
  '""'$'\n''"%s weitere Dateien konnten "'$'\n''"nicht umgewandelt werden"'

# CATALOG, and the form that po/update must name, or nothing if it passes.
while read -r name lost; do
  if out=$("$update" --check "$work/$name.po" 2>&1); then
    [[ -z $lost ]] || fail "$name: accepted, though $lost lacks %s"
  else
    [[ -n $lost ]] || fail "$name: refused:"$'\n'"$out"
    [[ $out == *"$name.po: $lost lacks %s"* ]] || fail "$name: does not name $lost:"$'\n'"$out"
  fi
done <<'EOF'
de-whole
de-positional
de-one-lost msgstr[0]
ar-two-lost msgstr[2]
de-continued-lost msgstr[0]
EOF

"$update" --check "$1"/po/*.po || fail "the catalogs in po/ lose a placeholder in a plural form"
echo "check_plurals: ok"
