# Tests of a Windows build run under Wine (the loader in ZEL_WINE), in a prefix
# of the build's own, with no display so that an error box returns at once
# instead of waiting for a click; and in English, which the suites read,
# whatever the session's language (Wine follows the locale), with UTF-8, so
# that names of any script still pass whole.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env -u DISPLAY WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8 ${ZEL_WINE})
