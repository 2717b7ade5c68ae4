# Sanitizer and fuzzing instrumentation for the whole build (library, tools, tests, fuzz targets),
# by two options declared with the others at the top of CMakeLists.txt:
#
#   VIVI_SANITIZE   a comma-separated list for -fsanitize=, e.g. "address,undefined" or "thread"
#   VIVI_LIBFUZZER  build fuzz/ as libFuzzer programs and instrument everything for coverage
#
# Both need clang. Every sanitizer stops at its first report (-fno-sanitize-recover), so a test
# that trips one fails. The AddressSanitizer and UndefinedBehaviorSanitizer runtime is linked
# as a shared library into the shared libraries as well as the programs, so libvivi keeps
# linking with --no-undefined; the run path points at clang's runtime folder so the programs
# start without LD_LIBRARY_PATH.
if(VIVI_SANITIZE OR VIVI_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VIVI_SANITIZE and VIVI_LIBFUZZER need clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-g -fno-omit-frame-pointer)
endif()

if(VIVI_SANITIZE MATCHES "thread")
  # ThreadSanitizer's shared runtime does not start (clang 14), so its runtime is linked into
  # the programs only: the shared libraries leave its symbols to the program, and libvivi,
  # which links with --no-undefined, cannot be built. The tsan test builds test_threads alone,
  # which takes the operations' objects and the store as ruda_testing.
  add_compile_options(-fsanitize=${VIVI_SANITIZE} -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VIVI_SANITIZE})
elseif(VIVI_SANITIZE)
  add_compile_options(-fsanitize=${VIVI_SANITIZE} -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VIVI_SANITIZE} -shared-libsan)
  if(VIVI_SANITIZE MATCHES "address")
    set(_vivi_sanitizer_runtime libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    set(_vivi_sanitizer_runtime libclang_rt.ubsan_standalone-${CMAKE_SYSTEM_PROCESSOR}.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_vivi_sanitizer_runtime}
                  OUTPUT_VARIABLE _vivi_runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_vivi_runtime_dir "${_vivi_runtime_path}" DIRECTORY)
  if(IS_DIRECTORY "${_vivi_runtime_dir}")
    add_link_options(-Wl,-rpath,${_vivi_runtime_dir})
  endif()
endif()

if(VIVI_LIBFUZZER)
  # Coverage feedback everywhere; the fuzz programs themselves add -fsanitize=fuzzer (the driver).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
