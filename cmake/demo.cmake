# Converts a copy of SAMPLE with ZEL inside WORK, converts the result back,
# and checks that the round trip gave the sample's bytes.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${SAMPLE}" NAME)
file(COPY "${SAMPLE}" DESTINATION "${WORK}")

foreach(input "${WORK}/${name}" "${WORK}/${name}.zel")
  execute_process(COMMAND "${ZEL}" "${input}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zel failed on ${input}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SAMPLE}" "${WORK}/${name}.zel.zel"
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "converting twice did not give the sample back")
endif()
file(SIZE "${WORK}/${name}.zel" size)
message(STATUS "zel wrote ${WORK}/${name}.zel (${size} complemented bytes)")
message(STATUS "and converted it back to ${WORK}/${name}.zel.zel, equal to the sample")
