// For benchmarks that compare the fast paths with the plain ones in one run: a "cpu" argument
// (0 plain, 1 sse2, 2 avx2) that limits the kernels as VIVI_CPU does, and the argument lists of
// both image kinds on every path the machine has; and VIVI_THREADS set for one benchmark.
#ifndef VIVI_BENCH_CPU_PATHS_H
#define VIVI_BENCH_CPU_PATHS_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/simd.h"

namespace benchcpu {

// VIVI_CPU set for the length of one benchmark.
class CpuLimit {
  public:
    explicit CpuLimit(int64_t path) {
        setenv("VIVI_CPU", vivi_common::CpuPathName(static_cast<vivi_common::CpuPath>(path)), 1);
    }
    ~CpuLimit() { unsetenv("VIVI_CPU"); }
    CpuLimit(const CpuLimit&) = delete;
    CpuLimit& operator=(const CpuLimit&) = delete;
};

// VIVI_THREADS for the length of one benchmark.
class ThreadCount {
  public:
    explicit ThreadCount(int64_t threads) {
        setenv("VIVI_THREADS", std::to_string(threads).c_str(), 1);
    }
    ~ThreadCount() { unsetenv("VIVI_THREADS"); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};

// Arguments type (1 colour, 5 gray) and cpu, plain first.
inline void TypesAndPaths(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "cpu"});
    for (int type : {1, 5}) {
        for (int path = 0; path <= static_cast<int>(vivi_common::SupportedCpuPath()); ++path)
            b->Args({type, path});
    }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace benchcpu

#endif  // VIVI_BENCH_CPU_PATHS_H
