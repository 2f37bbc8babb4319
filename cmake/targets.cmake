# Reads cmake/targets.table, the one list of targets.
#
# zel_target(PRESET) sets, in the caller's scope, ZEL_TARGET_SYSTEM,
# ZEL_TARGET_PROCESSOR, ZEL_TARGET_TRIPLET, ZEL_TARGET_DEB, ZEL_TARGET_RPM,
# ZEL_TARGET_TESTS, ZEL_TARGET_FLOOR and ZEL_TARGET_SYSROOT from PRESET's row,
# with - read as nothing and + as this machine's own (its processor; its
# architectures, asked of dpkg and of the processor's name).
set(ZEL_TARGETS_TABLE ${CMAKE_CURRENT_LIST_DIR}/targets.table)

function(zel_target preset)
  file(STRINGS ${ZEL_TARGETS_TABLE} rows REGEX "^${preset}[ \t]")
  if(NOT rows)
    message(FATAL_ERROR "cmake/targets.table has no row for '${preset}'")
  endif()
  string(REGEX REPLACE "[ \t]+" ";" row "${rows}")
  list(LENGTH row fields)
  if(NOT fields EQUAL 9)
    message(FATAL_ERROR "cmake/targets.table: the row for '${preset}' has ${fields} fields, not 9")
  endif()
  set(names PRESET SYSTEM PROCESSOR TRIPLET DEB RPM TESTS FLOOR SYSROOT)
  foreach(name value IN ZIP_LISTS names row)
    if(value STREQUAL "-")
      set(value "")
    elseif(value STREQUAL "+")
      if(name STREQUAL "DEB")
        execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE value
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      else()
        set(value ${CMAKE_HOST_SYSTEM_PROCESSOR})
      endif()
    endif()
    set(ZEL_TARGET_${name} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()
