# Runs examples/turn_file as README shows it: INPUT turned into a PNG, that PNG turned into a
# JPEG, and a missing input refused with a message and exit status 1.
file(MAKE_DIRECTORY ${FOLDER})
foreach(_run "${INPUT};${FOLDER}/turned.png;1.5" "${FOLDER}/turned.png;${FOLDER}/turned.jpg;-30.25")
  execute_process(COMMAND ${PROGRAM} ${_run} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out
                  ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "turn_file ${_run}: exit ${_rc}: ${_err}")
  endif()
  message(STATUS "${_out}")
endforeach()
execute_process(COMMAND ${PROGRAM} ${FOLDER}/missing.png ${FOLDER}/x.png RESULT_VARIABLE _rc
                ERROR_VARIABLE _err)
if(NOT _rc EQUAL 1 OR NOT _err MATCHES "missing.png")
  message(FATAL_ERROR "a missing input: exit ${_rc}, '${_err}'")
endif()
