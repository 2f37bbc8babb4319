#!/usr/bin/env bash
# check_menu_title_wine.sh BUILD MENU-TESTS WINE...: the first-level menu
# entry's label read by zel-menu.dll in a German Wine session (a locale made
# with localedef in the build folder, found through LOCPATH), as the English
# one is in the suite's own run.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/locales.sh"
build=$1 tests=$2
wine=("${@:3}")
locales=$(cd "$build" && pwd)/locales
make_locales "$locales" de_DE.UTF-8
out=$(LOCPATH=$locales ZEL_TITLE_LANGUAGE=de "${wine[@]/#LC_ALL=*/LC_ALL=de_DE.UTF-8}" "$tests" \
  --gtest_filter='*TitleIsZelsLabelInTheSessionsLanguage*' 2>&1 | tr -d '\r') || fail "$out"
# A filter that matches nothing passes too: the case must have run.
grep -qx '\[  PASSED  \] 1 test\.' <<<"$out" || fail "the German title's case did not run:"$'\n'"$out"
echo "check_menu_title_wine: ok"
