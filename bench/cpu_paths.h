// For benchmarks that compare the fast paths with the plain ones in one run: a "cpu" argument
// (0 plain, 1 sse2, 2 avx2) that limits the kernels as ViviSetCpuPath does, and the argument
// lists of both image kinds on every path the machine has; and a thread count for one benchmark.
// Both go through the library's settings (vivi_settings.h) and are put back afterwards.
#ifndef VIVI_BENCH_CPU_PATHS_H
#define VIVI_BENCH_CPU_PATHS_H

#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/simd.h"
#include "vivi_settings.h"

namespace benchcpu {

// The kernels limited to a path for the length of one benchmark.
class CpuLimit {
  public:
    explicit CpuLimit(int64_t path) : before_(ViviGetCpuPath()) {
        ViviSetCpuPath(static_cast<int32_t>(path));
    }
    ~CpuLimit() { ViviSetCpuPath(before_); }
    CpuLimit(const CpuLimit&) = delete;
    CpuLimit& operator=(const CpuLimit&) = delete;

  private:
    int32_t before_;
};

// A thread count for the length of one benchmark.
class ThreadCount {
  public:
    explicit ThreadCount(int64_t threads) : before_(ViviGetThreads()) {
        ViviSetThreads(static_cast<int32_t>(threads));
    }
    ~ThreadCount() { ViviSetThreads(before_); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

  private:
    int32_t before_;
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
