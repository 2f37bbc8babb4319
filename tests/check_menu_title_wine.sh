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
LOCPATH=$locales ZEL_TITLE_LANGUAGE=de "${wine[@]/#LC_ALL=*/LC_ALL=de_DE.UTF-8}" "$tests" \
  --gtest_filter='*TitleIsZelsLabelInTheSessionsLanguage*' --gtest_fail_if_no_tests_match
echo "check_menu_title_wine: ok"
