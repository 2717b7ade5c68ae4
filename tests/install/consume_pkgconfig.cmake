# Compiles the outside program SOURCE with the flags that `pkg-config --cflags --libs riduviz`
# gives for the installed tree PREFIX, and runs it with the tree's library folder on the
# loader's path (as for any library installed outside the system folders).
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViviStage.cmake)

if(NOT PKG_CONFIG)
  message("SKIPPED: pkg-config not found (Debian: pkg-config or pkgconf)")
  return()
endif()

set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
vivi_stage_run(${PKG_CONFIG} --modversion riduviz)
message(STATUS "riduviz ${VIVI_STAGE_OUTPUT}")
vivi_stage_run(${PKG_CONFIG} --cflags --libs riduviz rudaio)
string(STRIP "${VIVI_STAGE_OUTPUT}" _flags)
separate_arguments(_flags UNIX_COMMAND "${_flags}")
message(STATUS "pkg-config --cflags --libs riduviz rudaio: ${_flags}")

file(REMOVE_RECURSE ${BINARY})
file(MAKE_DIRECTORY ${BINARY})
vivi_stage_run(${CXX} -std=c++17 ${SOURCE} -o ${BINARY}/consumer ${_flags})
set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
vivi_stage_run(${BINARY}/consumer)
message(STATUS "${VIVI_STAGE_OUTPUT}")
