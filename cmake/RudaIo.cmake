# librudaio (Riduviz::io): image files in and out of the store, ruda/io.h. A shared library of
# hidden symbols that exports only namespace ruda::io (cmake/rudaio.map), over libpng and
# libjpeg, with libtiff and libwebp where they are found; it turns and mirrors by the EXIF
# orientation through libvivi's exports.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(TIFF)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VIVI_WEBP QUIET IMPORTED_TARGET libwebp libwebpmux)
endif()

file(GLOB RUDAIO_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/io/*.cpp)
add_library(rudaio SHARED ${RUDAIO_SOURCES})
add_library(Riduviz::io ALIAS rudaio)
target_include_directories(rudaio PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
                           PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(rudaio PRIVATE RUDA_IO_BUILDING)
target_link_libraries(rudaio PUBLIC ruda PRIVATE vivi PNG::PNG JPEG::JPEG ZLIB::ZLIB Threads::Threads
                      vivi_build_flags)
set(RUDAIO_PC_REQUIRES "libpng libjpeg zlib")
if(TIFF_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/src/io/tiff.cpp)
  target_compile_definitions(rudaio PRIVATE RUDA_IO_TIFF)
  target_link_libraries(rudaio PRIVATE TIFF::TIFF)
  string(APPEND RUDAIO_PC_REQUIRES " libtiff-4")
endif()
if(VIVI_WEBP_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/src/io/webp.cpp)
  target_compile_definitions(rudaio PRIVATE RUDA_IO_WEBP)
  target_link_libraries(rudaio PRIVATE PkgConfig::VIVI_WEBP)
  string(APPEND RUDAIO_PC_REQUIRES " libwebp libwebpmux")
endif()
set_target_properties(rudaio PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                      POSITION_INDEPENDENT_CODE ON EXPORT_NAME io
                      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
if(NOT APPLE)
  target_link_options(rudaio PRIVATE -Wl,--no-undefined
                      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/rudaio.map)
  set_property(TARGET rudaio APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/rudaio.map)
endif()
