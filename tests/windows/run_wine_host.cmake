# Runs dll_host twice: natively on libvivi, and a Windows build under Wine on Vivi.dll (loaded
# with LoadLibrary, its exports found with GetProcAddress, images made with Ruda.dll). The two
# must print the same results, image hashes and progress hashes. Runs invert_host.exe under Wine
# too, which calls Invert through the import libraries, as a program compiled with vivi.h.
#  - BITS=64: the x86_64 build under wine64;
#  - BITS=32: the i686 build under 32-bit Wine (Debian: wine32, of the i386 architecture). There
#    the host checks the stack pointer around every call and names each function it called
#    with the argument bytes of its declaration: each must be the decoration of the export list
#    DEF.
# Both runs are pinned to one thread and the default CPU path, whatever the caller's environment
# says (the cancelled calls would otherwise depend on how far other threads got).
# Prints "SKIPPED: why" when Wine or the Windows build is missing, or Wine cannot start.
#
#   cmake -DBITS=64|32 -DNATIVE_HOST=exe -DNATIVE_LIBRARY=libvivi -DWINDOWS_BIN=dir
#         -DWINEPREFIX=dir [-DDEF=src/vivi.def] -P run_wine_host.cmake
cmake_policy(VERSION 3.20)

set(ENV{VIVI_THREADS} 1)
unset(ENV{VIVI_CPU})

execute_process(COMMAND ${NATIVE_HOST} ${NATIVE_LIBRARY} RESULT_VARIABLE _rc
                OUTPUT_VARIABLE _native ERROR_VARIABLE _error)
if(NOT _rc EQUAL 0 OR _native STREQUAL "")
  message(FATAL_ERROR "native dll_host failed (${_rc}): ${_error}")
endif()

if(BITS STREQUAL "32")
  # Debian's /usr/bin/wine starts this loader when wine32 is installed.
  find_program(_wine NAMES wine PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine NO_DEFAULT_PATH)
  set(_package "wine32 (dpkg --add-architecture i386; apt-get install wine32)")
else()
  find_program(_wine NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
  find_program(_wine NAMES wine64 wine)
  set(_package "wine64")
endif()
find_program(_wineserver NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine)
if(NOT _wine)
  message("SKIPPED: ${BITS}-bit Wine not found (Debian: ${_package})")
  return()
endif()
if(NOT EXISTS ${WINDOWS_BIN}/dll_host.exe)
  message("SKIPPED: no ${BITS}-bit Windows build in ${WINDOWS_BIN} (the windows_* stage)")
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
if((NOT _rc EQUAL 0 OR NOT _probe MATCHES "wine-ready") AND _probe_error MATCHES "kernel32")
  # A prefix made before 32-bit Wine was installed has no 32-bit system folder: the prefix is
  # this stage's own, so it is made again.
  if(_wineserver)
    execute_process(COMMAND ${_wineserver} -k)
  endif()
  file(REMOVE_RECURSE ${WINEPREFIX})
  file(MAKE_DIRECTORY ${WINEPREFIX})
  execute_process(COMMAND ${_wine} cmd /c echo wine-ready RESULT_VARIABLE _rc
                  OUTPUT_VARIABLE _probe ERROR_VARIABLE _probe_error TIMEOUT 300)
endif()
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
execute_process(COMMAND ${_wine} ${WINDOWS_BIN}/invert_host.exe WORKING_DIRECTORY ${WINDOWS_BIN}
                RESULT_VARIABLE _invert_rc OUTPUT_VARIABLE _invert_out ERROR_VARIABLE _invert_out
                TIMEOUT 300)
if(_wineserver)
  execute_process(COMMAND ${_wineserver} -w TIMEOUT 30)  # until the prefix's server has ended
endif()
string(REPLACE "\r\n" "\n" _windows "${_windows}")
string(REPLACE "\r\n" "\n" _error "${_error}")
if(NOT _host_rc EQUAL 0)
  message(FATAL_ERROR "dll_host.exe under ${_wine} failed (${_host_rc}):\n${_error}")
endif()
if(NOT _invert_rc EQUAL 0)
  message(FATAL_ERROR "invert_host.exe under ${_wine} failed (${_invert_rc}): ${_invert_out}")
endif()
if(NOT _windows STREQUAL _native)
  message(FATAL_ERROR "Windows and native results differ\nnative:\n${_native}\n"
                      "${BITS}-bit Windows:\n${_windows}")
endif()

if(BITS STREQUAL "32")
  # What the host pushed for each function, against the export list's decorations.
  include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViviExports.cmake)
  vivi_read_exports(${DEF} _names _decorated)
  string(REGEX MATCHALL "called [^\n]+" _called "${_error}")
  string(REPLACE "called " "" _called "${_called}")
  if(NOT _called)
    message(FATAL_ERROR "dll_host.exe named no function it called:\n${_error}")
  endif()
  set(_faults "")
  foreach(_entry IN LISTS _called)
    if(NOT _entry IN_LIST _decorated)
      list(APPEND _faults "${_entry}: not in ${DEF}")
    endif()
  endforeach()
  if(_faults)
    string(REPLACE ";" "\n" _faults "${_faults}")
    message(FATAL_ERROR "the declarations and the export list disagree:\n${_faults}")
  endif()
  set(_uncalled ${_decorated})
  list(REMOVE_ITEM _uncalled ${_called})
  string(REGEX MATCH "stack checked around [^\n]+" _stack "${_error}")
  list(LENGTH _called _count)
  message(STATUS "${_stack}; ${_count} functions called with the argument bytes of ${DEF}: "
                 "${_called}")
  if(_uncalled)
    message(STATUS "in ${DEF} but not called by the host: ${_uncalled}")
  endif()
endif()
message(STATUS "${BITS}-bit Windows and native agree:\n${_native}")
