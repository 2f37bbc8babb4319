#!/usr/bin/env bash
# check_summary_title_wine.sh BUILD TESTS WINE...: zel-desktop.exe's summary
# title in German and Arabic Wine sessions (locales made with localedef in
# the build folder, found through LOCPATH), for 1, 2 and 5 files, as each
# catalog's plural forms say; under Xvfb, in a Wine prefix of the test's own
# with a display from its start, whose server is stopped at the end.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/locales.sh"
build=$1 tests=$2
wine_with_display "$(cd "$build" && pwd)/wineprefix-titles" "${@:3}"
locales=$(cd "$build" && pwd)/locales
make_locales "$locales" de_DE.UTF-8 ar_EG.UTF-8
own_display 1280x1024x24
for session in de_DE.UTF-8:de ar_EG.UTF-8:ar; do
  # This GoogleTest has no --gtest_fail_if_no_tests_match: the count tells.
  LOCPATH=$locales ZEL_SUMMARY_LANGUAGE=${session#*:} DISPLAY=$display \
    "${wine[@]/#LC_ALL=*/LC_ALL=${session%:*}}" "$tests" \
    --gtest_filter='*SummaryTitleTakesTheLanguagesPluralForm*' | tee "$work/out" | tr -d '\r' |
    grep -x '\[  PASSED  \] 1 test\.' >/dev/null || fail "${session%:*}: $(cat "$work/out")"
done
echo "check_summary_title_wine: ok"
