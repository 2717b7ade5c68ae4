# Cross-builds the project for aarch64 Linux (no benchmarks, fuzzers, Python module or sanitizer
# stages) into BINARY_DIR and runs its tests there with CTest, which starts each test program
# under qemu-aarch64 (cmake/aarch64-linux-gnu.cmake); the programs that tests start themselves
# go through vivi_program_path (tests/CMakeLists.txt), which runs them under qemu too. The
# export digest is among the tests: the bytes and reports of every export, as on x86. Prints
# "SKIPPED: why" when a tool or an arm64 library is missing.
#
#   cmake -DSOURCE_DIR=repo -DBINARY_DIR=dir -P cross_run.cmake
cmake_policy(VERSION 3.20)
include(${SOURCE_DIR}/cmake/ViviStage.cmake)

find_program(_cxx aarch64-linux-gnu-g++)
find_program(_qemu NAMES qemu-aarch64 qemu-aarch64-static)
if(NOT _cxx)
  message("SKIPPED: aarch64-linux-gnu-g++ not found (Debian: g++-aarch64-linux-gnu)")
  return()
endif()
if(NOT _qemu)
  message("SKIPPED: qemu-aarch64 not found (Debian: qemu-user)")
  return()
endif()
set(_arm64 /usr/lib/aarch64-linux-gnu)
foreach(_file libpng.so libjpeg.so libgtest.a libstdc++.so.6 cmake/GTest)
  if(NOT EXISTS ${_arm64}/${_file})
    message("SKIPPED: no ${_arm64}/${_file}: the arm64 multiarch packages are missing "
            "(dpkg --add-architecture arm64; apt-get install libpng-dev:arm64 libjpeg-dev:arm64 "
            "libgtest-dev:arm64 libstdc++6:arm64)")
    return()
  endif()
endforeach()

vivi_stage_run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR}
               --toolchain ${SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release
               -DVIVI_BUILD_BENCH=OFF -DVIVI_BUILD_FUZZ=OFF -DVIVI_BUILD_PYTHON=OFF
               -DVIVI_SANITIZER_STAGES=OFF)
vivi_stage_run(${CMAKE_COMMAND} --build ${BINARY_DIR} -j ${VIVI_STAGE_JOBS})

# The programs are ARM's: e_machine of the ELF header is EM_AARCH64 (183).
file(READ ${BINARY_DIR}/libvivi.so _machine OFFSET 18 LIMIT 2 HEX)
if(NOT _machine STREQUAL "b700")
  message(FATAL_ERROR "${BINARY_DIR}/libvivi.so is not an aarch64 library (e_machine ${_machine})")
endif()

# Left out, for what only the emulator does: a child forked from a process with threads cannot
# start threads of its own in qemu-user 7.2 (an assertion in qemu's plugin core), and the tool's
# peak memory, which the HostileFiles tests bound, includes the emulator's own (some 30 MB).
set(ENV{GTEST_FILTER} "-RunRows.AForkedChildHasWorkersOfItsOwn:HostileFiles.*")
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BINARY_DIR} -j ${VIVI_STAGE_JOBS}
                        --output-on-failure
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "aarch64 tests under ${_qemu} failed:\n${_out}")
endif()
string(REGEX MATCH "[0-9]+% tests passed[^\n]*" _summary "${_out}")
message(STATUS "aarch64 under ${_qemu}: ${_summary}")

string(REGEX MATCHALL "[^\n]*Test +#[0-9]+: digest_[^\n]*" _digest "${_out}")
string(REPLACE ";" "\n" _digest "${_digest}")
message(STATUS "the export digest under ${_qemu}:\n${_digest}")
