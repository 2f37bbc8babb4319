# cmake -DOBJDUMP= -DDLL= -DFORMAT= -P check_menu_dll.cmake
#
# Checks zel-menu.dll as COM and Explorer load it: the expected format, imports
# from no DLL beyond those every Windows has and of no function that Windows 7
# lacks, and exactly the two entry points COM calls, by their plain names
# (32-bit stdcall would decorate them).
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${DLL}")
endif()

set(errors "")
if(NOT dump MATCHES "file format ${FORMAT}")
  string(APPEND errors "not in the ${FORMAT} format\n")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt|ole32|shlwapi)\\.dll$")
    string(APPEND errors "imports ${dll}\n")
  endif()
endforeach()
# Windows 7 has no package look-up: a DLL that imports it would not load there.
if(dump MATCHES "GetPackagesByPackageFamily")
  string(APPEND errors "imports GetPackagesByPackageFamily, which Windows 7 lacks\n")
endif()
# The export table's name rows: "[   0] DllCanUnloadNow".
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n +]+" exports "${dump}")
list(TRANSFORM exports REPLACE "^\n\t\\[ *[0-9]+\\] " "")
list(SORT exports)
if(NOT exports STREQUAL "DllCanUnloadNow;DllGetClassObject")
  string(APPEND errors "exports '${exports}', not DllCanUnloadNow and DllGetClassObject\n")
endif()

if(errors)
  message(FATAL_ERROR "${DLL}:\n${errors}")
endif()
message(STATUS "${DLL}: ${FORMAT}, exports ${exports}, imports ${imports}")
