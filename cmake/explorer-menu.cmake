# "Invert bits with zel" at the first level of Windows 11's context menu:
# zel-menu.dll, an IExplorerCommand beside zel.exe, which a sparse package
# names (packaging/appx). Built for each Windows processor from the same sources.
#
# Sets ZEL_MENU_CLSID, the command's class, which the DLL serves and the
# package's manifest names.
if(NOT WIN32)
  return()
endif()
# Explorer knows the command by this class in every version: it never changes.
set(ZEL_MENU_CLSID 044BCC77-6346-4C51-B6BE-09AADEA29411)

add_library(zel_menu SHARED ${PROJECT_SOURCE_DIR}/explorer/menu_command.cpp
                            ${PROJECT_SOURCE_DIR}/explorer/zel-menu.def)
set_target_properties(zel_menu PROPERTIES OUTPUT_NAME zel-menu PREFIX "")
target_compile_definitions(zel_menu PRIVATE ZEL_MENU_CLSID="${ZEL_MENU_CLSID}")
# The label's number in zel.exe's string tables.
target_include_directories(zel_menu PRIVATE ${CMAKE_BINARY_DIR}/strings
                           ${PROJECT_SOURCE_DIR}/desktop-windows)
set_source_files_properties(${PROJECT_SOURCE_DIR}/explorer/menu_command.cpp PROPERTIES
                            OBJECT_DEPENDS ${ZEL_MESSAGES})
target_link_libraries(zel_menu PRIVATE shlwapi ole32 uuid)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The .def names the exports plainly; the linker finds them by their stdcall names.
  target_link_options(zel_menu PRIVATE -Wl,--enable-stdcall-fixup)
endif()
