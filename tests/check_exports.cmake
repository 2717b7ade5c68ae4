# Checks the dynamic symbols that LIBRARY (a shared library of this platform, read with nm)
# defines, leaving out the linker's own markers of the data and bss segments:
#   -DDEF=file  exactly the names of the export list file, every one of them and no other, and
#               the same names and argument bytes as the declarations of include/vivi*.h
#               (exports/declarations.cmake);
#   -DSTORE=ON  the image store's: only its classes PRuda and PMem, its functions in namespace
#               ruda and the platform layer's functions, which carry the prefix ruda_ (never a
#               bare Win32 name that another library in the process could also define), and
#               none of the allocation-failure hook (src/common/fault_injection.h), which only
#               the tests' ruda_testing exports.
if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE _nm
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" _lines "${_nm}")
set(_exported "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ ]+)$")
    list(APPEND _exported ${CMAKE_MATCH_2})
  endif()
endforeach()
list(FILTER _exported EXCLUDE REGEX "^(_init|_fini|_edata|_end|__bss_start)$")
list(SORT _exported)

if(STORE)
  set(ALLOWED "^(ruda_[A-Za-z]+|_ZN[K]?5PRuda.+|_ZN[K]?4PMem.+|_ZN4ruda.+)$")
  set(_strays ${_exported})
  list(FILTER _strays EXCLUDE REGEX "${ALLOWED}")
  if(_strays OR NOT _exported)
    message(FATAL_ERROR "${LIBRARY}: exported outside ${ALLOWED}: ${_strays}")
  endif()
  set(_hooks ${_exported})
  list(FILTER _hooks INCLUDE REGEX "^_ZN4ruda(16FailAllocationAt|18AllocationsCounted|15CountAllocation)")
  if(_hooks)
    message(FATAL_ERROR "${LIBRARY}: exports the test hook: ${_hooks}")
  endif()
  list(LENGTH _exported _count)
  message(STATUS "${_count} exports, all matching ${ALLOWED}")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ViviExports.cmake)
vivi_read_exports(${DEF} _expected)
list(SORT _expected)
if(NOT _exported STREQUAL _expected)
  set(_extra ${_exported})
  list(REMOVE_ITEM _extra ${_expected})
  set(_missing ${_expected})
  if(_exported)
    list(REMOVE_ITEM _missing ${_exported})
  endif()
  message(FATAL_ERROR "${LIBRARY}\nnot in the export list: ${_extra}\nmissing: ${_missing}")
endif()
message(STATUS "exports: ${_exported}")

# The export list against the headers' declarations, names and stdcall argument bytes.
include(${CMAKE_CURRENT_LIST_DIR}/exports/declarations.cmake)
vivi_check_declarations(${DEF} ${CMAKE_CURRENT_LIST_DIR}/../include)
