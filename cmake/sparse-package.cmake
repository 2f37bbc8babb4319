# The sparse package that shows zel-menu.dll's command at the first level of
# Windows 11's context menu (packaging/appx): `--target menu_package` writes
# zel-menu-ARCH.msix, unsigned, which scripts/package then signs.
#
# Windows registers only a package signed by the subject that its manifest
# names as Publisher, so the package is made only for a given signing
# certificate (ZEL_MENU_CERTIFICATE, which scripts/package sets where it has an
# Authenticode key); without one the MSIs carry the classic verb alone.
#
# Sets ZEL_MENU_PACKAGE, the package, or nothing.
set(ZEL_MENU_CERTIFICATE "" CACHE FILEPATH
    "The certificate (PEM) that will sign the sparse package; empty: no package")
set(ZEL_MENU_PACKAGE "")
if(NOT ZEL_MENU_CERTIFICATE)
  set_property(GLOBAL APPEND PROPERTY ZEL_LEFT_OUT
               "Windows 11's first-level menu entry: no signing certificate (ZEL_MENU_CERTIFICATE), and Windows registers only a signed package")
  return()
endif()
find_program(ZEL_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)  # Debian: python3
find_program(ZEL_RSVG_CONVERT rsvg-convert REQUIRED)  # Debian: librsvg2-bin

# The logos Windows asks of every package; nothing shows them, as the package
# adds nothing to Start.
set(logos ${CMAKE_BINARY_DIR}/menu-logos)
set(logo_files "")
foreach(logo StoreLogo:50 Square44x44Logo:44 Square150x150Logo:150)
  string(REPLACE ":" ";" logo ${logo})
  list(GET logo 0 name)
  list(GET logo 1 size)
  add_custom_command(OUTPUT ${logos}/${name}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${logos}
    COMMAND ${ZEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${logos}/${name}.png ${ZEL_ICON_SVG}
    DEPENDS ${ZEL_ICON_SVG} VERBATIM)
  list(APPEND logo_files ${logos}/${name}.png)
endforeach()

set(ZEL_MENU_PACKAGE ${CMAKE_BINARY_DIR}/zel-menu-${ZEL_WINDOWS_ARCH}.msix)
set(maker ${PROJECT_SOURCE_DIR}/packaging/appx/make-sparse-package)
# The DLL by its name, not its target: the package does not hold it, and the
# DLL is built with the package's family name (zel_menu_family()).
add_custom_command(OUTPUT ${ZEL_MENU_PACKAGE}
  COMMAND ${ZEL_PYTHON3} ${maker} --version ${PROJECT_VERSION} --arch ${ZEL_WINDOWS_ARCH}
          --clsid ${ZEL_MENU_CLSID} --dll ${ZEL_MENU_DLL_NAME}
          --certificate ${ZEL_MENU_CERTIFICATE} --logos ${logos} --out ${ZEL_MENU_PACKAGE}
  DEPENDS ${maker} ${PROJECT_SOURCE_DIR}/packaging/appx/AppxManifest.xml.in ${logo_files} ${ZEL_MENU_CERTIFICATE} VERBATIM)
add_custom_target(menu_package DEPENDS ${ZEL_MENU_PACKAGE})
