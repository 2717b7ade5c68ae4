# Installation (included by the top CMakeLists.txt once every target is defined). With
# GNUInstallDirs folders:
#  - the libraries, versioned (libvivi.so.1 -> libvivi.so.1.0.0; on Windows the DLLs in bin and
#    their import libraries in lib), and the public headers (vivi.h, vivi_settings.h, ruda/);
#  - a CMake package (find_package(Riduviz): Riduviz::vivi, Riduviz::ruda and, when built, the
#    codecs Riduviz::io, with a version file) and pkg-config files (riduviz.pc, ruda.pc,
#    rudaio.pc);
#  - the tool, when it is built, and its man page, the tool's own `vivi --manual`.
set(_installed_libraries vivi ruda)
if(TARGET rudaio)
  list(APPEND _installed_libraries rudaio)
  install(FILES ${PROJECT_SOURCE_DIR}/include/ruda/io.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ruda
          COMPONENT Development)
endif()
install(TARGETS ${_installed_libraries} EXPORT RiduvizTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
# The public headers only: the test hook (src/common/fault_injection.h) is not among them.
install(FILES ${PROJECT_SOURCE_DIR}/include/vivi.h ${PROJECT_SOURCE_DIR}/include/vivi_settings.h
              ${PROJECT_SOURCE_DIR}/include/vivi_turn.h ${PROJECT_SOURCE_DIR}/include/vivi_skew.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/ruda/ruda.h ${PROJECT_SOURCE_DIR}/include/ruda/platform.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ruda COMPONENT Development)

set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Riduviz)
install(EXPORT RiduvizTargets NAMESPACE Riduviz:: DESTINATION ${_cmake_dir}
        COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RiduvizConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/RiduvizConfig.cmake
                              INSTALL_DESTINATION ${_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RiduvizConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RiduvizConfig.cmake
        ${PROJECT_BINARY_DIR}/RiduvizConfigVersion.cmake DESTINATION ${_cmake_dir}
        COMPONENT Development)

# pkg-config: the .pc files find the prefix from their own place, so that the installed tree
# can be moved (or installed with cmake --install --prefix) and still be right.
file(RELATIVE_PATH VIVI_PC_PREFIX_FROM_PCFILEDIR
     /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VIVI_PC_PREFIX_FROM_PCFILEDIR ${VIVI_PC_PREFIX_FROM_PCFILEDIR})
foreach(_dir INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${_dir}})
    set(VIVI_PC_${_dir} ${CMAKE_INSTALL_${_dir}})
  else()
    set(VIVI_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
set(_pc_files riduviz ruda)
if(TARGET rudaio)
  list(APPEND _pc_files rudaio)
endif()
foreach(_pc ${_pc_files})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${_pc}.pc.in ${PROJECT_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${_pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT Development)
endforeach()

if(TARGET vivi_cli)
  # The installed tool finds the libraries beside it, in ../lib, wherever the tree is put.
  file(RELATIVE_PATH _bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  if(NOT APPLE AND NOT WIN32)
    set_target_properties(vivi_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_bin_to_lib}")
  endif()
  install(TARGETS vivi_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The man page is the tool's own manual (vivi --manual), made at build time.
  if(NOT CMAKE_CROSSCOMPILING)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/vivi.1
                       COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:vivi_cli>
                               -DOUTPUT=${PROJECT_BINARY_DIR}/vivi.1
                               -P ${PROJECT_SOURCE_DIR}/tools/manual.cmake
                       DEPENDS vivi_cli ${PROJECT_SOURCE_DIR}/tools/manual.cmake
                       COMMENT "Making the vivi man page from vivi --manual"
                       VERBATIM)
    add_custom_target(vivi_man ALL DEPENDS ${PROJECT_BINARY_DIR}/vivi.1)
    install(FILES ${PROJECT_BINARY_DIR}/vivi.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()
