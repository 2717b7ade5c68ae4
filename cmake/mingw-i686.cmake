# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686):
#   cmake -B build-win32 --toolchain cmake/mingw-i686.cmake -DVIVI_BUILD_TOOLS=OFF \
#         -DVIVI_BUILD_TESTS=OFF -DVIVI_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
