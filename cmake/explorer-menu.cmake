# "Invert bits with zel" at the first level of Windows 11's context menu:
# zel-menu.dll, an IExplorerCommand beside zel.exe, which a sparse package
# names (packaging/appx). Built for each Windows processor from the same sources.
#
# Sets ZEL_MENU_CLSID, the command's class, which the DLL serves and the
# package's manifest names, and ZEL_MENU_CLASSIC_CLSID, the class that the
# classic verb names as its ExplorerCommandHandler, which the MSIs register.
if(NOT WIN32)
  return()
endif()
# Explorer knows the command by this class in every version: it never changes.
set(ZEL_MENU_CLSID 044BCC77-6346-4C51-B6BE-09AADEA29411)
set(ZEL_MENU_CLASSIC_CLSID 65C7C232-8846-4E72-B986-22FA7A07723D)

add_library(zel_menu SHARED ${PROJECT_SOURCE_DIR}/explorer/menu_command.cpp
                            ${PROJECT_SOURCE_DIR}/explorer/zel-menu.def)
# The package's manifest names the DLL by this name.
set(ZEL_MENU_DLL_NAME zel-menu.dll)
set_target_properties(zel_menu PROPERTIES OUTPUT_NAME zel-menu PREFIX "" SUFFIX .dll)
target_compile_definitions(zel_menu PRIVATE ZEL_MENU_CLSID="${ZEL_MENU_CLSID}"
                                            ZEL_MENU_CLASSIC_CLSID="${ZEL_MENU_CLASSIC_CLSID}")
# The label's number in zel.exe's string tables.
# The package's family, menu_family.h, which zel_menu_family() makes.
set(ZEL_MENU_FAMILY_DIR ${CMAKE_BINARY_DIR}/menu-family)
target_include_directories(zel_menu PRIVATE ${CMAKE_BINARY_DIR}/strings ${ZEL_MENU_FAMILY_DIR}
                           ${PROJECT_SOURCE_DIR}/desktop-windows)
set_source_files_properties(${PROJECT_SOURCE_DIR}/explorer/menu_command.cpp PROPERTIES
                            OBJECT_DEPENDS "${ZEL_MESSAGES};${ZEL_MENU_FAMILY_DIR}/menu_family.h")
target_link_libraries(zel_menu PRIVATE shlwapi ole32 uuid)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The .def names the exports plainly; the linker finds them by their stdcall names.
  target_link_options(zel_menu PRIVATE -Wl,--enable-stdcall-fixup)
endif()

# menu_family.h, from PACKAGE, the sparse package, or from none where the build
# makes none (cmake/menu-family.cmake says what each gives): called once the
# package is known.
function(zel_menu_family package)
  set(header ${ZEL_MENU_FAMILY_DIR}/menu_family.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DOUT=${header} -DPACKAGE=${package} -DPYTHON=${ZEL_PYTHON3}
            -DMAKER=${PROJECT_SOURCE_DIR}/packaging/appx/make-sparse-package
            -P ${PROJECT_SOURCE_DIR}/cmake/menu-family.cmake
    DEPENDS ${package} ${PROJECT_SOURCE_DIR}/cmake/menu-family.cmake VERBATIM)
  add_custom_target(menu_family DEPENDS ${header})
  add_dependencies(zel_menu menu_family)
endfunction()
