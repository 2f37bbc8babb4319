# The translations, from po/: one catalog per language named in po/LINGUAS,
# compiled and checked by msgfmt (placeholders, UTF-8) into
# locale/LL/LC_MESSAGES/zel.mo and installed under share/locale, where the
# program, its launcher and GNOME Files' extension look beside themselves;
# the menu entries with a Name[LL] (and Comment, Tooltip) for each; and the
# translated manuals.
#
# On Windows, string tables in zel.exe instead, from the same catalogs.
#
# Sets ZEL_MENU_TEMPLATES, the folder that the menu entries are made from, and
# on Windows ZEL_MESSAGES, the English messages in the order of their numbers.
if(WIN32)
  # zel.exe carries the messages as string tables, made from the catalogs.
  set(table ${CMAKE_BINARY_DIR}/strings)
  file(STRINGS ${PROJECT_SOURCE_DIR}/po/LINGUAS languages)
  list(TRANSFORM languages PREPEND ${PROJECT_SOURCE_DIR}/po/ OUTPUT_VARIABLE po_files)
  list(TRANSFORM po_files APPEND .po)
  add_custom_command(OUTPUT ${table}/strings.rc ${table}/messages.inc ${table}/plurals.inc
    COMMAND ${CMAKE_COMMAND} -DPO=${PROJECT_SOURCE_DIR}/po -DRC=${table}/strings.rc
            -DINC=${table}/messages.inc -DPLURALS=${table}/plurals.inc -P ${PROJECT_SOURCE_DIR}/cmake/string-table.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/string-table.cmake ${PROJECT_SOURCE_DIR}/po/zel.pot
            ${PROJECT_SOURCE_DIR}/po/LINGUAS ${po_files}
    VERBATIM)
  target_sources(zel PRIVATE ${table}/strings.rc)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform_win32.cpp PROPERTIES
                              OBJECT_DEPENDS ${table}/messages.inc)
  target_include_directories(zel PRIVATE ${table})
  set(ZEL_MESSAGES ${table}/messages.inc)
  return()
endif()
include(GNUInstallDirs)
set(ZEL_MENU_TEMPLATES ${PROJECT_SOURCE_DIR}/packaging/menus)
file(STRINGS ${PROJECT_SOURCE_DIR}/po/LINGUAS ZEL_LANGUAGES)
find_program(ZEL_MSGFMT msgfmt)  # Debian: gettext
if(NOT ZEL_MSGFMT)
  set_property(GLOBAL APPEND PROPERTY ZEL_LEFT_OUT
               "the translations: msgfmt not found (Debian: gettext), so zel speaks English only")
  set(ZEL_LANGUAGES)
  return()
endif()

set(outputs)
foreach(language IN LISTS ZEL_LANGUAGES)
  set(po ${PROJECT_SOURCE_DIR}/po/${language}.po)
  set(mo ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES/zel.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES
    COMMAND ${ZEL_MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po} VERBATIM)
  list(APPEND outputs ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()

list(TRANSFORM ZEL_LANGUAGES PREPEND ${PROJECT_SOURCE_DIR}/po/ OUTPUT_VARIABLE po_files)
list(TRANSFORM po_files APPEND .po)
file(GLOB templates ${ZEL_MENU_TEMPLATES}/*.in)
foreach(template IN LISTS templates)
  get_filename_component(name ${template} NAME)
  set(merged ${CMAKE_BINARY_DIR}/menu-templates/${name})
  if(name MATCHES "\\.py\\.in$")  # reads the catalogs when it runs
    set(merge ${CMAKE_COMMAND} -E copy ${template} ${merged})
  else()
    set(merge ${ZEL_MSGFMT} --desktop --template=${template} -d ${PROJECT_SOURCE_DIR}/po
              --keyword=Name --keyword=Comment --keyword=Tooltip -o ${merged})
  endif()
  add_custom_command(OUTPUT ${merged} COMMAND ${merge}
                     DEPENDS ${template} ${po_files} ${PROJECT_SOURCE_DIR}/po/LINGUAS VERBATIM)
  list(APPEND outputs ${merged})
endforeach()
set(ZEL_MENU_TEMPLATES ${CMAKE_BINARY_DIR}/menu-templates)

# The manual, in each language whose translation is whole: po4a writes
# man/LL/zel.1.in, which becomes share/man/LL/man1/zel.1.gz.
find_program(ZEL_PO4A po4a)  # Debian: po4a
file(STRINGS ${PROJECT_SOURCE_DIR}/po/man/po4a.cfg ZEL_MANUAL_LANGUAGES REGEX "^\\[po4a_langs\\]")
string(REGEX REPLACE "^\\[po4a_langs\\] *" "" ZEL_MANUAL_LANGUAGES "${ZEL_MANUAL_LANGUAGES}")
separate_arguments(ZEL_MANUAL_LANGUAGES)
if(NOT ZEL_PO4A)
  set_property(GLOBAL APPEND PROPERTY ZEL_LEFT_OUT
               "the translated manuals: po4a not found (Debian: po4a), so the manual is in English only")
  set(ZEL_MANUAL_LANGUAGES)
endif()
set(manual_po)
foreach(language IN LISTS ZEL_MANUAL_LANGUAGES)
  list(APPEND manual_po ${PROJECT_SOURCE_DIR}/po/man/${language}.po)
  list(APPEND manual_in ${CMAKE_BINARY_DIR}/man/${language}/zel.1.in)
endforeach()
if(ZEL_MANUAL_LANGUAGES)
  add_custom_command(OUTPUT ${manual_in}
    COMMAND ${ZEL_PO4A} --no-update --force --srcdir ${PROJECT_SOURCE_DIR} --destdir ${CMAKE_BINARY_DIR}
            ${PROJECT_SOURCE_DIR}/po/man/po4a.cfg
    DEPENDS ${PROJECT_SOURCE_DIR}/po/man/po4a.cfg ${PROJECT_SOURCE_DIR}/packaging/zel.1.in ${manual_po}
    VERBATIM)
endif()
foreach(language IN LISTS ZEL_MANUAL_LANGUAGES)
  set(page ${CMAKE_BINARY_DIR}/man/${language}/zel.1)
  # gzip -n keeps the build's time out of the bytes.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND sed s/@PROJECT_VERSION@/${PROJECT_VERSION}/ ${page}.in > ${page}
    COMMAND gzip -9nc ${page} > ${page}.gz
    DEPENDS ${page}.in VERBATIM)
  list(APPEND outputs ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}/man1)
endforeach()
add_custom_target(translations ALL DEPENDS ${outputs})
