# Writes the man page of the vivi tool: cmake -DTOOL=<vivi> -DOUTPUT=<vivi.1> -P manual.cmake.
# The page is the tool's own `vivi --manual`, made from its command line.
execute_process(COMMAND ${TOOL} --manual OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE _rc
                ERROR_VARIABLE _errors)
if(NOT _rc EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "vivi --manual failed (${_rc}): ${_errors}")
endif()
