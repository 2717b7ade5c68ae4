# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, over the :arm64 multiarch
# packages of the dependencies (libpng-dev:arm64, libjpeg-dev:arm64, libtiff-dev:arm64,
# libwebp-dev:arm64, libgtest-dev:arm64):
#   cmake -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake -DVIVI_BUILD_BENCH=OFF \
#         -DVIVI_BUILD_FUZZ=OFF -DVIVI_BUILD_PYTHON=OFF
# The test programs run under qemu-aarch64 (Debian: qemu-user): CTest starts every test that is
# a target of the build through CMAKE_CROSSCOMPILING_EMULATOR. They load the arm64 multiarch
# runtime of the host's root (libc6:arm64, libstdc++6:arm64), the same glibc as the multiarch
# libraries: the cross compiler's own copy under /usr/aarch64-linux-gnu (qemu's -L) is another
# build of glibc, and a program whose loader and libc come from the two hangs in its first
# contended mutex.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES aarch64-linux-gnu-g++ REQUIRED)
find_program(_vivi_qemu NAMES qemu-aarch64 qemu-aarch64-static)
if(_vivi_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_vivi_qemu})
endif()
# Libraries, headers and packages from the arm64 multiarch folders (and /usr/include, which the
# architectures share); programs from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config (libwebp) reads the arm64 .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
