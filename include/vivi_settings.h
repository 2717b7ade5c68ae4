// libvivi's configuration functions: how many threads an operation may use and which
// processor-specific kernels it may run. These are the library's only process-wide state.
//
// Each setting is read by an operation once, when the call starts, through an atomic: a call
// already running keeps the value it started with, and a setting may be changed from any thread
// at any time, also while other threads are inside an export. The environment variables
// VIVI_THREADS and VIVI_CPU give the initial values, each read once per process at the first use
// of its setting; after that the environment is never read again, so a host need not (and must
// not, from several threads) change it.
//   VIVI_THREADS  a whole number above 1 allows that many threads (at most 64); unset or
//                 anything else means 1.
//   VIVI_CPU      "plain", "sse2" or "avx2" limits the kernels as ViviSetCpuPath does; unset or
//                 anything else sets no limit (the best path the processor has).
// The CPU path limit is kept by libruda (ruda::CpuPathLimit in ruda/ruda.h), whose row calls
// choose their kernels by it too; ViviSetCpuPath sets it there.
#ifndef VIVI_SETTINGS_H
#define VIVI_SETTINGS_H

#include <cstdint>

#include "vivi.h"

// The processor-specific kernels an operation may use (ViviSetCpuPath).
enum ViviCpuPath : int32_t {
    kViviCpuPlain = 0,  // the portable kernels only
    kViviCpuSse2 = 1,   // up to SSE2
    kViviCpuAvx2 = 2,   // up to AVX2
};

extern "C" {

// Sets how many threads an operation may use: 1 runs everything on the calling thread, 0 means
// every CPU the process may run on (ViviAvailableCpus, counted now: the count is stored, not
// worked out again at each call), larger values are limited to 64. Returns the value now in
// effect, or -1 for a negative argument (the setting is unchanged).
VIVI_API int32_t VIVI_CALL ViviSetThreads(int32_t threads);

// The number of threads an operation may use now (1 .. 64).
VIVI_API int32_t VIVI_CALL ViviGetThreads(void);

// Limits the processor-specific kernels to a path of ViviCpuPath; a path the processor does not
// support falls back to the best one it does. Returns the path now in effect, or -1 for a value
// outside ViviCpuPath (the setting is unchanged).
VIVI_API int32_t VIVI_CALL ViviSetCpuPath(int32_t path);

// The path operations use now: the limit set, lowered to what the processor supports.
VIVI_API int32_t VIVI_CALL ViviGetCpuPath(void);

// The CPUs this process may run on: the calling thread's affinity mask (what `taskset` sets),
// lowered by a cgroup CPU quota where one is set (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over
// cpu.cfs_period_us, rounded up; the tightest from the process's cgroup up to its root). At
// least 1. Read anew at each call; on Windows the process's affinity mask.
VIVI_API int32_t VIVI_CALL ViviAvailableCpus(void);

}  // extern "C"

#endif  // VIVI_SETTINGS_H
