# Compiles the outside program SOURCE with the flags that `pkg-config --cflags --libs riduviz`
# gives for the installed tree PREFIX, and runs it with the tree's library folder on the
# loader's path (as for any library installed outside the system folders).
cmake_policy(VERSION 3.20)

if(NOT PKG_CONFIG)
  message("SKIPPED: pkg-config not found (Debian: pkg-config or pkgconf)")
  return()
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "failed (${_rc}): ${ARGN}\n${_out}")
  endif()
  set(_out "${_out}" PARENT_SCOPE)
endfunction()

set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --modversion riduviz)
message(STATUS "riduviz ${_out}")
run(${PKG_CONFIG} --cflags --libs riduviz)
string(STRIP "${_out}" _flags)
separate_arguments(_flags UNIX_COMMAND "${_flags}")
message(STATUS "pkg-config --cflags --libs riduviz: ${_flags}")

file(REMOVE_RECURSE ${BINARY})
file(MAKE_DIRECTORY ${BINARY})
run(${CXX} -std=c++17 ${SOURCE} -o ${BINARY}/consumer ${_flags})
set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
run(${BINARY}/consumer)
message(STATUS "${_out}")
