# Cross-builds the Windows DLLs with MinGW-w64 and checks what they offer and need, from the
# cross objdump's reading of the files:
#  - Vivi.dll exports exactly the names of the export list, undecorated;
#  - the DLLs and the hosts import only system DLLs (and each other), so no compiler runtime
#    (libstdc++-6, libgcc_s_*, libwinpthread-1) has to be shipped beside them;
#  - invert_host.exe, compiled with vivi.h and linked against the import library, imports Invert
#    from Vivi.dll by its plain name;
#  - 32-bit: every export removes its own arguments (each of its ret instructions pops the bytes
#    that its decoration in the export list gives).
# Prints "SKIPPED: why" and stops when the cross compiler is not installed.
#
#   cmake -DSOURCE_DIR=repo -DBINARY_DIR=dir -DTRIPLE=i686-w64-mingw32 -DTOOLCHAIN=file
#         -P cross_build.cmake
cmake_policy(VERSION 3.20)
include(${SOURCE_DIR}/cmake/ViviStage.cmake)
include(${SOURCE_DIR}/cmake/ViviExports.cmake)

find_program(_cxx ${TRIPLE}-g++)
find_program(_objdump ${TRIPLE}-objdump)
if(NOT _cxx OR NOT _objdump)
  message("SKIPPED: ${TRIPLE}-g++ or ${TRIPLE}-objdump not found (Debian: g++-mingw-w64-*)")
  return()
endif()

vivi_stage_run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/windows/cross -B ${BINARY_DIR}
               --toolchain ${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
               -DRIDUVIZ_SOURCE_DIR=${SOURCE_DIR})
vivi_stage_run(${CMAKE_COMMAND} --build ${BINARY_DIR} -j ${VIVI_STAGE_JOBS})
set(_bin ${BINARY_DIR}/bin)

# objdump -p of FILE into VAR.
function(read_headers file var)
  execute_process(COMMAND ${_objdump} -p ${file} OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${_objdump} -p ${file} failed")
  endif()
  set(${var} "${_out}" PARENT_SCOPE)
endfunction()

# The DLLs that FILE imports must be system DLLs or those named after FILE.
function(check_imports file)
  read_headers(${file} _headers)
  string(REGEX MATCHALL "DLL Name: [^\n]+" _entries "${_headers}")
  string(REPLACE "DLL Name: " "" _entries "${_entries}")
  if(NOT _entries)
    message(FATAL_ERROR "no import table read from ${file}")
  endif()
  set(_strays "")
  foreach(_dll IN LISTS _entries)
    string(TOLOWER "${_dll}" _lower)
    if(NOT _lower MATCHES "^(kernel32|user32|gdi32|advapi32|msvcrt|ntdll|ucrtbase)\\.dll$"
       AND NOT _lower MATCHES "^api-ms-win-"
       AND NOT _dll IN_LIST ARGN)
      list(APPEND _strays ${_dll})
    endif()
  endforeach()
  if(_strays)
    message(FATAL_ERROR "${file} needs DLLs that are not part of Windows: ${_strays}")
  endif()
  get_filename_component(_name ${file} NAME)
  message(STATUS "${_name} imports from: ${_entries}")
endfunction()

check_imports(${_bin}/Ruda.dll)
check_imports(${_bin}/Vivi.dll Ruda.dll)
check_imports(${_bin}/invert_host.exe Ruda.dll Vivi.dll)
check_imports(${_bin}/dll_host.exe Ruda.dll)

# Vivi.dll's export table: its names, and the address of each.
vivi_read_exports(${SOURCE_DIR}/src/vivi.def _expected _decorated)
read_headers(${_bin}/Vivi.dll _headers)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" _table "${_headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" _rows "${_table}")
set(_exported "")
foreach(_row IN LISTS _rows)
  string(REGEX REPLACE "^\\[ *([0-9]+)\\] (.+)$" "\\1;\\2" _pair "${_row}")
  list(GET _pair 0 _index)
  list(GET _pair 1 _name)
  list(APPEND _exported ${_name})
  set(_index_of_${_name} ${_index})
endforeach()
set(_sorted_expected ${_expected})
list(SORT _sorted_expected)
list(SORT _exported)
if(NOT _exported STREQUAL _sorted_expected)
  message(FATAL_ERROR "Vivi.dll exports ${_exported}\nexpected ${_sorted_expected}")
endif()
message(STATUS "Vivi.dll exports: ${_exported}")

read_headers(${_bin}/invert_host.exe _host)
if(NOT _host MATCHES "DLL Name: Vivi.dll\n[^\n]*\n[ \t0-9a-f]+Invert\n")
  message(FATAL_ERROR "invert_host.exe does not import Invert from Vivi.dll by name")
endif()

if(NOT TRIPLE MATCHES "^i.86")
  return()
endif()

# 32-bit: the argument bytes that each export pops, from its ret instructions. The export's
# address comes from the export address table; the disassembly's labels mark where each
# function (and the cold part the compiler split off it) begins.
string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" _ "${_headers}")
math(EXPR _image_base "0x${CMAKE_MATCH_1}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] +[0-9a-fA-F]+ Export RVA" _eat
       "${_headers}")
foreach(_entry IN LISTS _eat)
  string(REGEX REPLACE "^\\[ *([0-9]+)\\] \\+base\\[ *[0-9]+\\] +([0-9a-fA-F]+) .*$" "\\1;\\2"
         _pair "${_entry}")
  list(GET _pair 0 _index)
  list(GET _pair 1 _rva)
  math(EXPR _address "${_image_base} + 0x${_rva}" OUTPUT_FORMAT HEXADECIMAL)
  set(_address_of_${_index} ${_address})
endforeach()

execute_process(COMMAND ${_objdump} -d --no-show-raw-insn ${_bin}/Vivi.dll
                OUTPUT_FILE ${BINARY_DIR}/Vivi.dll.s RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${_objdump} -d failed on Vivi.dll")
endif()
file(STRINGS ${BINARY_DIR}/Vivi.dll.s _lines REGEX "^[0-9a-f]+ <[^>]+>:$|\tret")
set(_function "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([0-9a-f]+) <([^>]+)>:$")
    math(EXPR _start "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    set(_function ${CMAKE_MATCH_2})
    if(_function MATCHES "^(.+)\\.cold(\\.[0-9]+)?$")  # a split-off part joins its function
      set(_function ${CMAKE_MATCH_1})
    else()
      set(_label_at_${_start} ${_function})
    endif()
  elseif(_function AND _line MATCHES "\tret[lw]? *(\\$0x[0-9a-f]+)?")
    set(_pops 0)
    if(CMAKE_MATCH_1)
      string(REPLACE "$" "" _hex "${CMAKE_MATCH_1}")
      math(EXPR _pops "${_hex}")
    endif()
    list(APPEND _rets_of_${_function} ${_pops})
  endif()
endforeach()

set(_faults "")
set(_summary "")
foreach(_entry IN LISTS _decorated)
  string(REGEX REPLACE "^(.+)@([0-9]+)$" "\\1;\\2" _pair "${_entry}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _bytes)
  set(_address ${_address_of_${_index_of_${_name}}})
  set(_label "${_label_at_${_address}}")
  if(NOT _label STREQUAL "_${_name}@${_bytes}")
    list(APPEND _faults "${_name} (at ${_address}) is '${_label}', not _${_name}@${_bytes}")
    continue()
  endif()
  set(_rets ${_rets_of_${_label}})
  # counted as lists: a plain "ret" pops 0 bytes, and "0" is false to if()
  set(_wrong ${_rets})
  list(REMOVE_ITEM _wrong ${_bytes})
  list(LENGTH _rets _found)
  list(LENGTH _wrong _others)
  if(_found EQUAL 0 OR _others GREATER 0)
    list(APPEND _faults "${_name}: ret pops '${_rets}', expected ${_bytes} bytes")
  endif()
  list(APPEND _summary "${_name} ${_bytes}")
endforeach()
if(_faults)
  string(REPLACE ";" "\n" _faults "${_faults}")
  message(FATAL_ERROR "${_faults}")
endif()
message(STATUS "each export pops its arguments: ${_summary}")
