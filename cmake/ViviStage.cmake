# Shared by the test stages that build the project again or build and run outside programs
# (tests/install, tests/exports, tests/windows), in their CMakeLists.txt and their -P scripts.
#
# VIVI_STAGES_WANTED: whether this build registers such stages. Only a native Linux build that
# is not instrumented: an instrumented build (sanitizers, fuzzing) is not what is delivered (its
# libraries need their sanitizer runtime loaded first, so outside programs cannot use them) and
# the stages' own builds would not depend on the instrumentation. The exports test of tests/
# still checks such a build.
# VIVI_STAGE_JOBS: the parallel jobs of a sub-build, the host's cores but at most 8.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING AND NOT VIVI_SANITIZE
   AND NOT VIVI_LIBFUZZER)
  set(VIVI_STAGES_WANTED ON)
else()
  set(VIVI_STAGES_WANTED OFF)
endif()
cmake_host_system_information(RESULT VIVI_STAGE_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
if(VIVI_STAGE_JOBS GREATER 8)
  set(VIVI_STAGE_JOBS 8)
endif()

# vivi_stage_run(COMMAND...): runs the command and stops the script with its output when it
# fails; otherwise leaves the output (standard output and error) in VIVI_STAGE_OUTPUT.
function(vivi_stage_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "failed (${_rc}): ${ARGN}\n${_out}")
  endif()
  set(VIVI_STAGE_OUTPUT "${_out}" PARENT_SCOPE)
endfunction()
