# Runs dll_host twice: natively on libvivi, and the 64-bit Windows build under wine64 on
# Vivi.dll (loaded with LoadLibrary, its exports found with GetProcAddress, images made with
# Ruda.dll). The two must print the same results, image hashes and progress hashes. Runs
# invert_host.exe under wine64 too, which links against the import libraries.
# Prints "SKIPPED: why" when wine64 or the Windows build is missing, or wine64 cannot start.
#
#   cmake -DNATIVE_HOST=exe -DNATIVE_LIBRARY=libvivi -DWINDOWS_BIN=dir -DWINEPREFIX=dir
#         -P run_wine_host.cmake
cmake_policy(VERSION 3.20)

execute_process(COMMAND ${NATIVE_HOST} ${NATIVE_LIBRARY} RESULT_VARIABLE _rc
                OUTPUT_VARIABLE _native ERROR_VARIABLE _error)
if(NOT _rc EQUAL 0 OR _native STREQUAL "")
  message(FATAL_ERROR "native dll_host failed (${_rc}): ${_error}")
endif()

find_program(_wine NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(_wine NAMES wine64 wine)
find_program(_wineserver NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine)
if(NOT _wine)
  message("SKIPPED: wine64 not found (Debian: wine64)")
  return()
endif()
if(NOT EXISTS ${WINDOWS_BIN}/dll_host.exe)
  message("SKIPPED: no 64-bit Windows build in ${WINDOWS_BIN} (the windows_x86_64 stage)")
  return()
endif()

# A prefix of its own under the build folder, no debug output, no display needed (console only).
file(MAKE_DIRECTORY ${WINEPREFIX})
set(ENV{WINEPREFIX} ${WINEPREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
unset(ENV{DISPLAY})

execute_process(COMMAND ${_wine} cmd /c echo wine-ready RESULT_VARIABLE _rc
                OUTPUT_VARIABLE _probe ERROR_VARIABLE _probe_error TIMEOUT 300)
if(NOT _rc EQUAL 0 OR NOT _probe MATCHES "wine-ready")
  message("SKIPPED: ${_wine} cannot run here (${_rc}): ${_probe_error}")
  if(_wineserver)
    execute_process(COMMAND ${_wineserver} -k)
  endif()
  return()
endif()

execute_process(COMMAND ${_wine} ${WINDOWS_BIN}/dll_host.exe Vivi.dll
                WORKING_DIRECTORY ${WINDOWS_BIN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _windows
                ERROR_VARIABLE _error TIMEOUT 300)
set(_host_rc ${_rc})
# invert_host.exe calls Invert through the import library, as a program compiled with vivi.h.
execute_process(COMMAND ${_wine} ${WINDOWS_BIN}/invert_host.exe WORKING_DIRECTORY ${WINDOWS_BIN}
                RESULT_VARIABLE _invert_rc OUTPUT_VARIABLE _invert_out ERROR_VARIABLE _invert_out
                TIMEOUT 300)
if(_wineserver)
  execute_process(COMMAND ${_wineserver} -w TIMEOUT 30)  # until the prefix's server has ended
endif()
string(REPLACE "\r\n" "\n" _windows "${_windows}")
if(NOT _host_rc EQUAL 0)
  message(FATAL_ERROR "dll_host.exe under wine64 failed (${_host_rc}): ${_error}")
endif()
if(NOT _invert_rc EQUAL 0)
  message(FATAL_ERROR "invert_host.exe under wine64 failed (${_invert_rc}): ${_invert_out}")
endif()
if(NOT _windows STREQUAL _native)
  message(FATAL_ERROR "Windows and native results differ\nnative:\n${_native}\nwine64:\n${_windows}")
endif()
message(STATUS "wine64 and native agree:\n${_native}")
