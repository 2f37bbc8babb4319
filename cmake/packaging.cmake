# Install rules and packages: a .deb on Linux; on Windows a .zip that holds
# the x86 and the x64 zel.exe in folders of their own.
set(CPACK_PACKAGE_NAME zel)
set(CPACK_PACKAGE_VENDOR "The zel authors")
set(CPACK_PACKAGE_CONTACT "The zel authors <zel@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(arch x86)
  else()
    set(arch x64)
  endif()
  install(TARGETS zel RUNTIME DESTINATION ${arch})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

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
  configure_file(${PROJECT_SOURCE_DIR}/packaging/zel.1.in zel.1 @ONLY)
  install(TARGETS zel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "zel writes FILE.zel beside FILE with every byte complemented (255 minus the byte); \
running it on FILE.zel gives the bytes back. It is reversible obfuscation, not encryption.")
endif()

include(CPack)
