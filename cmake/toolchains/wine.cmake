# Tests of a Windows build run under Wine (the loader in ZEL_WINE), in a prefix
# of the build's own, with no display so that an error box returns at once
# instead of waiting for a click.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env -u DISPLAY WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= ${ZEL_WINE})
