# GLib and GIO, for the desktop launcher: found through pkg-config for the
# build's own machine. Sets ZEL_HAVE_GLIB and, when found, the INTERFACE
# target zel_glib, pinned to the oldest GLib the launcher runs on (2.56, RHEL
# 8's), so that a call any newer fails to compile.
set(ZEL_HAVE_GLIB OFF)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(ZEL_GIO QUIET IMPORTED_TARGET glib-2.0>=2.56 gio-2.0>=2.56 gio-unix-2.0>=2.56)
    if(ZEL_GIO_FOUND)
      set(ZEL_HAVE_GLIB ON)
      add_library(zel_glib INTERFACE IMPORTED)
      target_link_libraries(zel_glib INTERFACE PkgConfig::ZEL_GIO)
      target_compile_definitions(zel_glib INTERFACE GLIB_VERSION_MIN_REQUIRED=GLIB_VERSION_2_56
                                                    GLIB_VERSION_MAX_ALLOWED=GLIB_VERSION_2_56)
    endif()
  endif()
endif()
if(NOT ZEL_HAVE_GLIB)
  set_property(GLOBAL APPEND PROPERTY ZEL_LEFT_OUT
               "the desktop launcher: GLib's development files not found (Debian: libglib2.0-dev)")
endif()
