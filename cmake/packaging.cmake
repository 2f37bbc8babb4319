# Install rules and packages: a .deb and an .rpm on Linux; on Windows a .zip that holds
# the x86 and the x64 zel.exe in folders of their own, and an installer for each.
#
# Sets, for the tests: on Windows ZEL_WINDOWS_ARCH (x86 or x64), and for each
# SCOPE (user, machine) ZEL_MSI_SCOPE, the installer, and ZEL_MSI_ARGS_SCOPE,
# the arguments of cmake/msi.cmake that make it, less -DVERSION= and -DOUT=.
set(CPACK_PACKAGE_NAME zel)
set(CPACK_PACKAGE_VENDOR "The zel authors")
# The .deb must name a maintainer and rpmlint wants a packager: without
# ZEL_CONTACT, an address that reaches nobody (.invalid is reserved for that).
if(ZEL_CONTACT)
  set(CPACK_PACKAGE_CONTACT "${ZEL_CONTACT}")
else()
  set(CPACK_PACKAGE_CONTACT "The zel authors <zel@example.invalid>")
endif()
# Without ZEL_HOMEPAGE the .deb, the .rpm and the MSIs name no home page.
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZEL_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(ZEL_WINDOWS_ARCH x86)
  else()
    set(ZEL_WINDOWS_ARCH x64)
  endif()
  set(arch ${ZEL_WINDOWS_ARCH})
  install(TARGETS zel RUNTIME DESTINATION ${arch})
  include(${PROJECT_SOURCE_DIR}/cmake/sparse-package.cmake)
  zel_menu_family("${ZEL_MENU_PACKAGE}")
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

  # The installers: `cmake --build --preset windows-ARCH --target msi`. The
  # per-user one is what a person double-clicks, zel-VERSION-ARCH.msi from
  # zel.wxs; the per-machine one, for every user, is what deployment tools
  # install, zel-VERSION-ARCH-machine.msi from zel-machine.wxs.
  set(ZEL_MSIS)
  foreach(scope user machine)
    string(REPLACE "-user" "" suffix "-${scope}")
    set(wxs ${PROJECT_SOURCE_DIR}/packaging/zel${suffix}.wxs)
    set(msi ${CMAKE_BINARY_DIR}/packages/zel-${PROJECT_VERSION}-${arch}${suffix}.msi)
    # All but -DVERSION= and -DOUT=, which go first: the tests make other versions with them.
    set(ZEL_MSI_ARGS_${scope} -DWXS=${wxs} -DSCOPE=${scope} -DEXE=$<TARGET_FILE:zel>
        -DDLL=$<TARGET_FILE:zel_menu> -DDESKTOP=$<TARGET_FILE:zel_desktop_windows>
        -DMENU_PACKAGE=${ZEL_MENU_PACKAGE}
        -DICON=${ZEL_ICON} -DARCH=${arch} -DHOMEPAGE=${ZEL_HOMEPAGE}
        -DMESSAGES=${ZEL_MESSAGES} -DCLASSIC_CLSID=${ZEL_MENU_CLASSIC_CLSID}
        -P ${PROJECT_SOURCE_DIR}/cmake/msi.cmake)
    add_custom_command(OUTPUT ${msi}
      COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DOUT=${msi} ${ZEL_MSI_ARGS_${scope}}
      DEPENDS zel zel_menu zel_desktop_windows ${ZEL_MENU_PACKAGE} ${ZEL_ICON} ${wxs} ${ZEL_MESSAGES} ${PROJECT_SOURCE_DIR}/cmake/msi.cmake
      VERBATIM)
    set(ZEL_MSI_${scope} ${msi})
    list(APPEND ZEL_MSIS ${msi})
  endforeach()
  add_custom_target(msi DEPENDS ${ZEL_MSIS})

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zel-${PROJECT_VERSION}-windows)
  # The x64 build packs the x86 build's install too, so that one .zip holds both.
  set(ZEL_X86_BUILD ${PROJECT_SOURCE_DIR}/build/windows-x86
      CACHE PATH "The windows-x86 build whose zel.exe the x64 build's .zip includes")
  if(arch STREQUAL x64)
    set(CPACK_INSTALL_CMAKE_PROJECTS "${ZEL_X86_BUILD};zel;ALL;/" "${CMAKE_BINARY_DIR};zel;ALL;/")
  endif()
else()
  include(GNUInstallDirs)
  # The Windows programs are linked stripped and may be signed by then: a
  # second strip would change their bytes and drop the signature.
  set(CPACK_STRIP_FILES ON)
  # Folders are 0755 in every package, whatever the umask.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-modes.cmake)

  # Documentation is installed compressed, since CPack compresses nothing;
  # gzip -n keeps the build's time out of the bytes.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/zel.1.in zel.1 @ONLY)
  foreach(doc zel.1 changelog)
    if(EXISTS ${CMAKE_CURRENT_BINARY_DIR}/${doc})
      set(from ${CMAKE_CURRENT_BINARY_DIR}/${doc})
    else()
      set(from ${PROJECT_SOURCE_DIR}/packaging/${doc})
    endif()
    add_custom_command(OUTPUT ${doc}.gz COMMAND gzip -9nc ${from} > ${doc}.gz DEPENDS ${from}
                       VERBATIM)
    list(APPEND docs ${CMAKE_CURRENT_BINARY_DIR}/${doc}.gz)
  endforeach()
  add_custom_target(docs ALL DEPENDS ${docs})

  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zel)
  install(TARGETS zel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION ${doc_dir})
  # "Invert bits with zel" in the file managers' context menus, for regular
  # files only. Each runs zel through a launcher that shows a failure as a
  # notification, once per selected file; without GLib there is no launcher,
  # and no menu entry. The launcher's desktop entry gives its notifications
  # zel's name and icon; it claims no file type and shows in no menu, since
  # zel must never be offered to open a file. The entries name the launcher
  # by the prefix in force at install time, which `cmake --install --prefix`
  # and CPack both change.
  if(ZEL_HAVE_GLIB)
    install(TARGETS zel-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zel)
  endif()
  set(menus
      kde-servicemenu.desktop kio/servicemenus/zel.desktop                  # Dolphin
      zel.nemo_action nemo/actions/zel.nemo_action                          # Nemo
      file-manager-action.desktop file-manager/actions/zel.desktop          # PCManFM-Qt, Caja
      nautilus-extension.py nautilus-python/extensions/zel.py)              # GNOME Files
  if(NOT ZEL_HAVE_GLIB)
    set(menus)
  endif()
  set(menu_dirs "")
  if(ZEL_HAVE_GLIB)
    install(CODE "
      set(ZEL_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/zel/zel-desktop\")
      string(MD5 where \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
      set(entry \"${CMAKE_CURRENT_BINARY_DIR}/menus/\${where}/applications/zel.desktop\")
      configure_file(\"${PROJECT_SOURCE_DIR}/packaging/zel.desktop.in\" \"\${entry}\" @ONLY)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
           TYPE FILE FILES \"\${entry}\")")
    # The folder belongs to the system.
    list(APPEND menu_dirs /usr/${CMAKE_INSTALL_DATADIR}/applications)
  endif()
  while(menus)
    list(POP_FRONT menus template destination)
    get_filename_component(folder ${destination} DIRECTORY)
    get_filename_component(name ${destination} NAME)
    # Each entry names the launcher where it is installed, so it is written
    # at install time, in a folder of each prefix's own: installs of one
    # build into several prefixes at once, as its tests make, never read
    # one another's.
    install(CODE "
      set(ZEL_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/zel/zel-desktop\")
      string(MD5 where \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
      set(entry \"${CMAKE_CURRENT_BINARY_DIR}/menus/\${where}/${name}\")
      configure_file(\"${ZEL_MENU_TEMPLATES}/${template}.in\" \"\${entry}\" @ONLY)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/${folder}\"
           TYPE FILE FILES \"\${entry}\")")
    # The folders above belong to the file managers.
    while(NOT folder STREQUAL "")
      list(APPEND menu_dirs /usr/${CMAKE_INSTALL_DATADIR}/${folder})
      get_filename_component(folder ${folder} DIRECTORY)
    endwhile()
  endwhile()

  # The icon in the hicolor theme, where desktops look for an application's icon by name.
  set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  set(icon_dirs /usr/share/icons /usr/share/icons/hicolor)
  foreach(size IN LISTS ZEL_ICON_SIZES)
    install(FILES ${CMAKE_BINARY_DIR}/icon/zel-${size}.png RENAME zel.png
            DESTINATION ${icon_dir}/${size}x${size}/apps)
    list(APPEND icon_dirs /usr/${icon_dir}/${size}x${size} /usr/${icon_dir}/${size}x${size}/apps)
  endforeach()
  install(FILES ${ZEL_ICON_SVG} DESTINATION ${icon_dir}/scalable/apps)
  list(APPEND icon_dirs /usr/${icon_dir}/scalable /usr/${icon_dir}/scalable/apps)

  # The language folders belong to the system.
  set(locale_dirs /usr/${CMAKE_INSTALL_LOCALEDIR})
  foreach(language IN LISTS ZEL_MANUAL_LANGUAGES)
    list(APPEND locale_dirs /usr/${CMAKE_INSTALL_MANDIR}/${language} /usr/${CMAKE_INSTALL_MANDIR}/${language}/man1)
  endforeach()
  foreach(language IN LISTS ZEL_LANGUAGES)
    list(APPEND locale_dirs /usr/${CMAKE_INSTALL_LOCALEDIR}/${language}
                            /usr/${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
  endforeach()

  set(CPACK_GENERATOR DEB RPM)
  set(description "zel saves a copy of FILE beside it, as FILE.zel, with every bit inverted
(each byte becomes 255 minus itself); running it on FILE.zel gives the original
back. It is reversible
obfuscation, not encryption. A failure is reported on standard error and, when
zel is started from a file manager, as a desktop notification.")

  # The target's architectures, not the build machine's.
  if(ZEL_DEBIAN_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZEL_DEBIAN_ARCH})
  endif()
  if(ZEL_RPM_ARCH)
    set(CPACK_RPM_PACKAGE_ARCHITECTURE ${ZEL_RPM_ARCH})
  endif()

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps knows a cross compiler's C library only by that library's
    # own version: the package asks for the C library the program was built
    # against, whose symbols its tests hold to glibc 2.28 where that is Debian 11's.
    if(ZEL_GLIBC_FLOOR)
      set(glibc ${ZEL_GLIBC_FLOOR})
    else()
      file(STRINGS /usr/${ZEL_TRIPLET}/include/features.h glibc REGEX "define[ \t]+__GLIBC(_MINOR)?__")
      string(REGEX REPLACE "[^;]*__GLIBC__[ \t]+([0-9]+);[^;]*__GLIBC_MINOR__[ \t]+([0-9]+)" "\\1.\\2"
             glibc "${glibc}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${glibc})")
    if(ZEL_HAVE_GLIB)
      # The launcher's GLib, under the name Debian 13 gave it and the older one.
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libglib2.0-0t64 (>= 2.56) | libglib2.0-0 (>= 2.56)")
    endif()
  else()
    # dpkg-shlibdeps adds the launcher's GLib; rpmbuild does the same for the .rpm.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  # What the Caja and GNOME Files entries need, without pulling in a desktop.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "caja-actions, python3-nautilus")
  # CPack puts the summary on the first line and indents these below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")

  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP Applications/File)
  set(CPACK_RPM_PACKAGE_URL "${ZEL_HOMEPAGE}")
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${description}")
  set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
  # The package owns its own files and folders only, not the system's.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
      /usr/share/man /usr/share/man/man1 /usr/share/doc /usr/libexec ${menu_dirs} ${icon_dirs}
      ${locale_dirs})
  # The same bytes from every build of a commit: times from SOURCE_DATE_EPOCH
  # and a fixed build host.
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define source_date_epoch_from_changelog 0
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define _build_id_links none
%define packager ${CPACK_PACKAGE_CONTACT}
# CPack drops CPACK_RPM_PACKAGE_SUGGESTS where `rpm --suggests` alone fails, as
# it does with rpm 4.18; the preamble takes the tags from here as well. The
# Caja and GNOME Files entries need them; no desktop is pulled in.
Suggests: caja-actions
Suggests: nautilus-python")
endif()

include(CPack)
