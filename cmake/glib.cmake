# GLib and GIO, for the desktop launcher, found for the build's target:
#
#   ZEL_HAVE_GLIB  ON where GLib 2.56 or later and GIO (gio-2.0, gio-unix-2.0)
#                  were found, OFF elsewhere, Windows included;
#   zel_glib       their include folders, libraries and options, with the API
#                  pinned to 2.56: a call that GLib added later is unavailable
#                  and fails to compile where warnings are errors.
#
# Where a build holds to the C library floor (cmake/glibc-baseline.cmake),
# GLib is the root's, fetched with that C library by scripts/fetch-sysroot,
# and zel_glib brings the root with it: its GLib links only against the
# root's C library. Elsewhere it is this machine's, through pkg-config; a
# cross build without the root finds none. Configuring says what it used,
# or that the launcher is left out.
#
# GLib adds no symbol versions, so the pin is what keeps the launcher
# starting with RHEL 8's GLib (2.56) even where it was built against a newer.
set(ZEL_HAVE_GLIB OFF)
if(WIN32)
  return()
endif()

# Runs pkg-config on GLib's modules for the build's target; sets OUT to its
# output and OK to whether it succeeded.
function(zel_glib_pkg_config out ok)
  set(environment "")
  if(ZEL_FLOOR_ROOT)
    # The root's .pc files alone, with their folders read inside the root.
    set(environment --unset=PKG_CONFIG_PATH
        PKG_CONFIG_LIBDIR=${ZEL_FLOOR_ROOT}/usr/lib/${ZEL_FLOOR_MULTIARCH}/pkgconfig:${ZEL_FLOOR_ROOT}/usr/share/pkgconfig
        PKG_CONFIG_SYSROOT_DIR=${ZEL_FLOOR_ROOT})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${ZEL_PKG_CONFIG} ${ARGN}
                          "glib-2.0 >= 2.56" gio-2.0 gio-unix-2.0
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  set(${out} "${output}" PARENT_SCOPE)
  if(failed)
    set(${ok} OFF PARENT_SCOPE)
  else()
    set(${ok} ON PARENT_SCOPE)
  endif()
endfunction()

find_program(ZEL_PKG_CONFIG NAMES pkg-config pkgconf)  # Debian: pkg-config
set(why "")
if(NOT ZEL_PKG_CONFIG)
  set(why "pkg-config not found")
elseif(CMAKE_CROSSCOMPILING AND NOT ZEL_FLOOR_ROOT)
  set(why "a cross build takes it from the root that `scripts/fetch-sysroot ${ZEL_DEBIAN_ARCH}` fetches")
else()
  zel_glib_pkg_config(cflags cflags_found --cflags)
  zel_glib_pkg_config(libs libs_found --libs)
  if(NOT cflags_found OR NOT libs_found)
    # A pkg-config that fails without a word still fails.
    string(REPLACE "\n" " " why "pkg-config failed on GLib's modules. ${cflags} ${libs}")
  endif()
endif()
if(why)
  message(STATUS "GLib for the desktop launcher not found: ${why}")
  set_property(GLOBAL APPEND PROPERTY ZEL_LEFT_OUT
               "the desktop launcher: GLib's development files not found (Debian: libglib2.0-dev)")
  return()
endif()

separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
set(includes "")
set(compile_options "")
foreach(flag IN LISTS cflags)
  if(flag MATCHES "^-I(.+)$")
    # The root's own header folder is the compiler's already, behind its C++
    # headers; named again it would come first and hide them.
    if(NOT CMAKE_MATCH_1 STREQUAL "${ZEL_FLOOR_ROOT}/usr/include")
      list(APPEND includes ${CMAKE_MATCH_1})
    endif()
  else()
    list(APPEND compile_options ${flag})
  endif()
endforeach()
set(libraries "")
set(link_options "")
foreach(flag IN LISTS libs)
  if(flag MATCHES "^-l(.+)$")
    list(APPEND libraries ${CMAKE_MATCH_1})
  else()
    list(APPEND link_options ${flag})
  endif()
endforeach()

add_library(zel_glib INTERFACE IMPORTED GLOBAL)
set_target_properties(zel_glib PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${includes}"
  INTERFACE_COMPILE_OPTIONS "${compile_options}"
  INTERFACE_COMPILE_DEFINITIONS "GLIB_VERSION_MIN_REQUIRED=GLIB_VERSION_2_56;GLIB_VERSION_MAX_ALLOWED=GLIB_VERSION_2_56"
  INTERFACE_LINK_OPTIONS "${link_options}"
  INTERFACE_LINK_LIBRARIES "${libraries}")
zel_glib_pkg_config(version found --modversion)
string(REGEX REPLACE "\n.*" "" version "${version}")
if(ZEL_FLOOR_ROOT)
  set_property(TARGET zel_glib APPEND PROPERTY INTERFACE_LINK_LIBRARIES zel_floor)
  if(ZEL_TARGET_SYSROOT STREQUAL "cross")
    # There GLib is Debian 12's, built against a newer C library than the
    # root's: what it asks of that C library is for the loader to find on the
    # target, as with any library; the program's own asks stay the root's.
    set_property(TARGET zel_glib APPEND PROPERTY INTERFACE_LINK_OPTIONS -Wl,--allow-shlib-undefined)
  endif()
  message(STATUS "The desktop launcher is built against GLib ${version} in ${ZEL_FLOOR_ROOT}")
else()
  message(STATUS "The desktop launcher is built against this machine's GLib ${version}")
endif()
set(ZEL_HAVE_GLIB ON)
