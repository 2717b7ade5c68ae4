# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64):
#   cmake -B build-win64 --toolchain cmake/mingw-x86_64.cmake -DVIVI_BUILD_TOOLS=OFF \
#         -DVIVI_BUILD_TESTS=OFF -DVIVI_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
