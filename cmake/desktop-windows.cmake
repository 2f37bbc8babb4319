# zel-desktop.exe, the Windows program that Explorer's entry (zel-menu.dll)
# and Send To start on a whole selection: a GUI-subsystem program beside
# zel.exe, on zel's core in the same process, with the same string tables,
# built for each Windows processor. Its rules are desktop-rules/'s.
if(NOT WIN32)
  return()
endif()
add_executable(zel_desktop_windows ${PROJECT_SOURCE_DIR}/desktop-windows/main.cpp
               ${PROJECT_SOURCE_DIR}/src/platform_win32.cpp ${PROJECT_SOURCE_DIR}/src/report_win32.cpp
               ${PROJECT_SOURCE_DIR}/src/origin.cpp ${CMAKE_BINARY_DIR}/strings/strings.rc
               ${CMAKE_BINARY_DIR}/zel-desktop.rc)
set_target_properties(zel_desktop_windows PROPERTIES OUTPUT_NAME zel-desktop WIN32_EXECUTABLE ON)
# zel.exe's manifest (comctl32's version 6 for the task dialog, long paths),
# under the program's own name.
file(READ ${CMAKE_BINARY_DIR}/zel.exe.manifest manifest)
string(REPLACE "name=\"zel\"" "name=\"zel-desktop\"" manifest "${manifest}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zel-desktop.exe.manifest CONTENT "${manifest}")
configure_file(${PROJECT_SOURCE_DIR}/desktop-windows/zel-desktop.rc.in ${CMAKE_BINARY_DIR}/zel-desktop.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/zel-desktop.rc PROPERTIES OBJECT_DEPENDS ${ZEL_ICON})
add_dependencies(zel_desktop_windows icon)
target_include_directories(zel_desktop_windows PRIVATE ${PROJECT_SOURCE_DIR}/desktop-windows
                           ${CMAKE_BINARY_DIR}/strings)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform_win32.cpp PROPERTIES
                            OBJECT_DEPENDS ${ZEL_MESSAGES})
set_source_files_properties(${PROJECT_SOURCE_DIR}/desktop-windows/main.cpp PROPERTIES
                            OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/strings/plurals.inc)
target_link_libraries(zel_desktop_windows PRIVATE zel_core zel_selection_run comctl32 ole32 uuid
                      shell32)
target_compile_options(zel_desktop_windows PRIVATE -municode)
target_link_options(zel_desktop_windows PRIVATE -municode)
