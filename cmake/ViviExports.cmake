# Reads the export list src/vivi.def: each line "    Name@N" under EXPORTS gives the name and the
# bytes of arguments its stdcall form removes (N). Usable from a project and from a -P script.
#
# vivi_read_exports(DEF NAMES_VAR [DECORATED_VAR])
#   NAMES_VAR: the names, in file order; DECORATED_VAR: the same as Name@N.
function(vivi_read_exports def names_var)
  file(STRINGS ${def} _lines)
  set(_names "")
  set(_decorated "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)@([0-9]+)[ \t]*$")
      list(APPEND _names ${CMAKE_MATCH_1})
      list(APPEND _decorated "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
    elseif(_line MATCHES "^[ \t]+[^ \t;]")
      message(FATAL_ERROR "${def}: an export without its argument bytes: '${_line}'")
    endif()
  endforeach()
  if(NOT _names)
    message(FATAL_ERROR "${def}: no exports")
  endif()
  set(${names_var} ${_names} PARENT_SCOPE)
  if(ARGC GREATER 2)
    set(${ARGV2} ${_decorated} PARENT_SCOPE)
  endif()
endfunction()

# vivi_write_version_script(DEF OUTPUT): a GNU ld version script that exports exactly the names
# of DEF and makes everything else local, whatever the compiler put in the objects (template
# instances, sanitizer helpers).
function(vivi_write_version_script def output)
  vivi_read_exports(${def} _names)
  set(_text "{\n  global:\n")
  foreach(_name IN LISTS _names)
    string(APPEND _text "    ${_name};\n")
  endforeach()
  string(APPEND _text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${output} CONTENT "${_text}" @ONLY)
endfunction()

# vivi_write_plain_def(DEF OUTPUT): DEF without the decorations, for targets whose exports are
# not decorated (64-bit Windows).
function(vivi_write_plain_def def output)
  vivi_read_exports(${def} _names)
  set(_text "LIBRARY Vivi\nEXPORTS\n")
  foreach(_name IN LISTS _names)
    string(APPEND _text "    ${_name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${_text}" @ONLY)
endfunction()
