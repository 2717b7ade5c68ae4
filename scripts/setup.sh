#!/usr/bin/env bash
# Set-up, build and run on Debian or Ubuntu, from a fresh clone:
#
#   scripts/setup.sh demo   the packages the tool needs, the tool alone, and the demo gallery
#                           (build/vivi-demo/index.html)
#   scripts/setup.sh test   every package the tests use, the whole build and the full test run
#   scripts/setup.sh deps [demo|test]   only the packages
#
# Packages already installed are left alone: nothing is installed, and the package lists are not
# updated, when everything is there. Installs go through sudo unless run as root. The full run
# also enables the i386 architecture (32-bit Wine) and, on Debian, arm64 (the aarch64 cross
# build's libraries); a package the distribution does not have is named and left out, and the
# stages that need it are skipped, saying why.
#
# Environment: BUILD_DIR (default build), JOBS (default: the CPUs, at most 8), CI (true: warnings
# are errors).
set -euo pipefail
cd "$(dirname "$0")/.."

# ---- the package lists -------------------------------------------------------------------------
# The tool and the libraries (librudaio's TIFF and WebP codecs included).
demo_packages=(cmake g++ make pkg-config libpng-dev libjpeg-dev libcli11-dev libtiff-dev libwebp-dev)
# The unit tests and the benchmarks.
test_packages=("${demo_packages[@]}" libgtest-dev libbenchmark-dev)
# The file-format tests' fixtures (Pillow, libtiff's tools).
test_packages+=(libtiff-tools python3-pil)
# Delivery stages: exports under clang, the man page, the pkg-config consumer, the Windows cross
# builds and their hosts under 64-bit and 32-bit Wine.
test_packages+=(clang help2man pkg-config g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 wine32:i386)
# The sanitizer stages and the fuzz targets (tests/hardening, fuzz/): clang with its runtimes.
test_packages+=(clang libclang-rt-14-dev llvm)
# The riduviz Python module, its tests (a Dask LocalCluster) and its wheel build in a venv.
test_packages+=(pybind11-dev python3-dev python3-numpy python3-distributed python3-build
                python3-setuptools python3-wheel python3-venv)
# The aarch64 stage: the cross compiler, qemu-user and the arm64 libraries (Debian's multiarch).
arm64_packages=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64 libpng-dev:arm64
                libjpeg-dev:arm64 libtiff-dev:arm64 libwebp-dev:arm64 libgtest-dev:arm64)

# as_root COMMAND...: as root, through sudo unless this is root already.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup.sh: $1 needs root, and there is no sudo: run $0 as root" >&2
    exit 1
  fi
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

# install_packages PACKAGE...: installs the missing ones (apt-get update only when one is).
install_packages() {
  local missing=() available=() pkg
  for pkg in "$@"; do
    installed "$pkg" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  as_root apt-get update
  for pkg in "${missing[@]}"; do
    if apt-cache show "$pkg" 2>/dev/null | grep '^Package:' >/dev/null; then
      available+=("$pkg")
    else
      echo "setup.sh: $pkg is not available here: the stages that need it are skipped" >&2
    fi
  done
  # (sudo keeps no environment of its own: the front end is passed through env)
  [ ${#available[@]} -eq 0 ] ||
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${available[@]}"
}

# add_architecture ARCH: enables a foreign architecture for multiarch packages.
add_architecture() {
  if [ "$(dpkg --print-architecture)" != "$1" ] &&
     ! dpkg --print-foreign-architectures | grep -qx "$1"; then
    as_root dpkg --add-architecture "$1"
  fi
}

deps() {
  case "${1:-test}" in
    demo) install_packages "${demo_packages[@]}" ;;
    test)
      local packages=("${test_packages[@]}")
      if [ "$(dpkg --print-architecture)" = amd64 ]; then
        add_architecture i386
        # Ubuntu serves arm64 from another archive, which its sources do not name by default.
        if grep -qx 'ID=debian' /etc/os-release 2>/dev/null; then
          add_architecture arm64
          packages+=("${arm64_packages[@]}")
        else
          echo "setup.sh: not Debian: no arm64 packages, the aarch64 stage is skipped" >&2
        fi
      fi
      install_packages "${packages[@]}"
      ;;
    *) echo "setup.sh deps: demo or test" >&2; exit 2 ;;
  esac
}

build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

case "${1:-}" in
  deps) deps "${2:-test}" ;;
  demo)
    deps demo
    cmake -B "$build_dir" -DVIVI_BUILD_TOOLS=ON -DVIVI_BUILD_TESTS=OFF -DVIVI_BUILD_BENCH=OFF \
          -DVIVI_BUILD_FUZZ=OFF -DVIVI_BUILD_PYTHON=OFF -DVIVI_BUILD_EXAMPLES=OFF
    cmake --build "$build_dir" -j "$jobs" --target vivi_cli
    "$build_dir"/tools/vivi demo "$build_dir"/vivi-demo
    ;;
  test)
    deps test
    cmake -B "$build_dir" -DVIVI_BUILD_TOOLS=ON -DVIVI_BUILD_TESTS=ON -DVIVI_BUILD_BENCH=ON \
          -DVIVI_BUILD_FUZZ=ON -DVIVI_BUILD_PYTHON=ON -DVIVI_BUILD_EXAMPLES=ON \
          -DVIVI_CROSS_STAGES=ON
    cmake --build "$build_dir" -j "$jobs"
    ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
