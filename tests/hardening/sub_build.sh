#!/usr/bin/env bash
# Configures, builds and tests a sanitizer build of the project under the current build folder.
#
#   sub_build.sh SOURCE BINARY SANITIZERS TARGET TESTS [CMAKE_ARGS...]
#
# SANITIZERS goes to VIVI_SANITIZE (clang's -fsanitize=); TARGET is the build target ("all" for
# everything); TESTS a ctest -R pattern ("" for the whole suite). Every sanitizer stops the test
# at its first report. Without clang or its sanitizer runtime this prints why and exits 77,
# which CTest reports as skipped.
set -euo pipefail
source_dir=$1 binary_dir=$2 sanitizers=$3 target=$4 tests=$5
shift 5

skip() {
    echo "SKIPPED: $*"
    exit 77
}
command -v clang++ >/dev/null || skip "clang++ is not installed (Debian: clang)"
case $sanitizers in
    *thread*) runtime=tsan suffix=a ;;
    *address*) runtime=asan suffix=so ;;
    *) runtime=ubsan_standalone suffix=so ;;
esac
runtime_path=$(clang++ -print-file-name="libclang_rt.$runtime-$(uname -m).$suffix")
[ -f "$runtime_path" ] || skip "clang's $runtime runtime is missing (Debian: libclang-rt-14-dev)"

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8  # a shared machine: at most 8 compilers at once
# A failed allocation must come back as null, as it does for a host: the store's refusal of an
# impossible size is tested that way.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$binary_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVIVI_SANITIZE="$sanitizers" -DVIVI_SANITIZER_STAGES=OFF -DVIVI_BUILD_BENCH=OFF "$@"
cmake --build "$binary_dir" -j "$jobs" --target "$target"
ctest --test-dir "$binary_dir" --output-on-failure -j "$jobs" ${tests:+-R "$tests"}
