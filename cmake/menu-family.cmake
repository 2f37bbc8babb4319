# cmake -DOUT= [-DPACKAGE= -DPYTHON= -DMAKER=] -P menu-family.cmake
#
# Writes OUT, menu_family.h, the family name of zel's sparse package, which
# the classic menu entry looks for to give way to the packaged one. It is read
# from PACKAGE itself, as Windows derives it: the manifest's identity name and
# its publisher's id (the first 64 bits of the SHA-256 of the publisher's
# UTF-16LE text, in base 32). A build without a key makes no package; its
# family, the identity name with no publisher, is one no package can have, so
# that the classic entry always shows there through the same code.
cmake_minimum_required(VERSION 3.18)
if(PACKAGE)
  execute_process(COMMAND ${PYTHON} ${MAKER} --family-name ${PACKAGE} OUTPUT_VARIABLE family
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT family MATCHES "^zel\\.ContextMenu_[0-9a-hjkmnp-tv-z]+$")
    message(FATAL_ERROR "${PACKAGE}: the family name '${family}' is not a package's")
  endif()
else()
  set(family "zel.ContextMenu_")
endif()
# Written only when it changes, so that an unchanged package rebuilds nothing.
file(CONFIGURE OUTPUT ${OUT} CONTENT "#define ZEL_MENU_FAMILY L\"${family}\"\n")
