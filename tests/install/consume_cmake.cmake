# Configures, builds and runs the outside project SOURCE against the installed tree PREFIX,
# which it finds by find_package(Riduviz 1.0 REQUIRED) through CMAKE_PREFIX_PATH alone.
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViviStage.cmake)

file(REMOVE_RECURSE ${BINARY})
vivi_stage_run(${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_PREFIX_PATH=${PREFIX}
               -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
vivi_stage_run(${CMAKE_COMMAND} --build ${BINARY})
vivi_stage_run(${BINARY}/consumer)
message(STATUS "${VIVI_STAGE_OUTPUT}")
