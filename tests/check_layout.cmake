# The dependency rule of the source tree (README, "Layout"), checked over every #include:
#   src/common/             (header-only) includes only common/ and the public ruda/ headers;
#   src/kernels/            (compiled once into a static library that both shared libraries link:
#                           the resampling row kernels) includes only common/ and kernels/;
#   src/ruda/, src/platform/ (the store) include only the store's own ruda/ headers, common/ and
#                           kernels/;
#   src/io/ (librudaio, the codecs) includes only io/, common/, the store's public ruda/ headers and
#   vivi.h and vivi_settings.h (the exports it turns and mirrors with, the thread count its PNG
#   writer uses); the store never includes ruda/io.h;
#   everything else (the operations, the tool, tests, benchmarks, examples) never includes a
#   store-private header: a ruda/ header that lives in src/ruda/ instead of include/ruda/.
# ROOT is the source tree.
file(GLOB _private RELATIVE ${ROOT}/src/ruda ${ROOT}/src/ruda/*.h)
set(_violations "")

function(check_file path allowed_regex)
  file(STRINGS ${path} _lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(_line ${_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" _header "${_line}")
    set(_bad FALSE)
    if(NOT _header MATCHES "${allowed_regex}")
      set(_bad TRUE)
    endif()
    string(REGEX REPLACE "^ruda/" "" _name "${_header}")
    if(NOT _name STREQUAL _header AND NOT path MATCHES "/src/ruda/")
      list(FIND _private "${_name}" _found)
      if(NOT _found EQUAL -1)
        set(_bad TRUE)
      endif()
    endif()
    if(_bad)
      file(RELATIVE_PATH _rel ${ROOT} ${path})
      list(APPEND _violations "${_rel}: #include \"${_header}\"")
      set(_violations "${_violations}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE _common ${ROOT}/src/common/*.h ${ROOT}/src/common/*.cpp)
foreach(_f ${_common})
  check_file(${_f} "^(common/|ruda/)")
endforeach()
file(GLOB_RECURSE _kernels ${ROOT}/src/kernels/*.h ${ROOT}/src/kernels/*.cpp)
foreach(_f ${_kernels})
  check_file(${_f} "^(common/|kernels/)")
endforeach()
file(GLOB_RECURSE _store ${ROOT}/src/ruda/* ${ROOT}/src/platform/*)
foreach(_f ${_store})
  check_file(${_f} "^(common/|kernels/|ruda/)")
endforeach()
foreach(_f ${_store})
  file(STRINGS ${_f} _io_lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"ruda/io\\.h\"")
  if(_io_lines)
    file(RELATIVE_PATH _rel ${ROOT} ${_f})
    list(APPEND _violations "${_rel}: #include \"ruda/io.h\" (the store never uses the codecs)")
  endif()
endforeach()
file(GLOB_RECURSE _io ${ROOT}/src/io/*.h ${ROOT}/src/io/*.cpp)
foreach(_f ${_io})
  check_file(${_f} "^(io/|common/|ruda/|vivi\\.h$|vivi_settings\\.h$)")
endforeach()
file(GLOB_RECURSE _others ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp
     ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/bench/*.cpp ${ROOT}/examples/*.cpp)
list(FILTER _others EXCLUDE REGEX "/src/(common|kernels|ruda|platform)/")
foreach(_f ${_others})
  check_file(${_f} ".")
endforeach()

if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "includes that break the layout rule:\n  ${_text}")
endif()
message(STATUS "layout rule holds")
