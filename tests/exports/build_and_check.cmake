# Builds libvivi and libruda alone (no tool, tests, benchmarks or examples) from SOURCE_DIR with
# COMPILER (gcc or clang) and BUILD_TYPE into BINARY_DIR, and checks their exports with
# tests/check_exports.cmake. Prints "SKIPPED: why" when the compiler is not installed.
cmake_policy(VERSION 3.20)
include(${SOURCE_DIR}/cmake/ViviStage.cmake)

if(COMPILER STREQUAL "clang")
  find_program(_cxx NAMES clang++)
else()
  find_program(_cxx NAMES g++)
endif()
if(NOT _cxx)
  message("SKIPPED: no ${COMPILER} C++ compiler found")
  return()
endif()

vivi_stage_run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -DCMAKE_CXX_COMPILER=${_cxx}
               -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DVIVI_BUILD_TESTS=OFF -DVIVI_BUILD_TOOLS=OFF
               -DVIVI_BUILD_BENCH=OFF -DVIVI_BUILD_EXAMPLES=OFF -DVIVI_BUILD_FUZZ=OFF
               -DVIVI_BUILD_PYTHON=OFF --no-warn-unused-cli)
vivi_stage_run(${CMAKE_COMMAND} --build ${BINARY_DIR} -j ${VIVI_STAGE_JOBS} --target vivi ruda)

set(_check ${SOURCE_DIR}/tests/check_exports.cmake)
file(GLOB _vivi ${BINARY_DIR}/libvivi.so.*.*.*)
file(GLOB _ruda ${BINARY_DIR}/libruda.so.*.*.*)
vivi_stage_run(${CMAKE_COMMAND} -DLIBRARY=${_vivi} -DDEF=${SOURCE_DIR}/src/vivi.def -P ${_check})
message(STATUS "${VIVI_STAGE_OUTPUT}")
vivi_stage_run(${CMAKE_COMMAND} -DLIBRARY=${_ruda} -DSTORE=ON -P ${_check})
message(STATUS "${VIVI_STAGE_OUTPUT}")
