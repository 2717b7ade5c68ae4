// The thread setting behind ViviSetThreads / ViviGetThreads (vivi_settings.h) as the operations
// read it, and the pieces of ViviAvailableCpus, for tests. The CPU path setting lives in the
// store (ruda::CpuPathLimit), which picks kernels by it too.
#ifndef VIVI_CORE_SETTINGS_H
#define VIVI_CORE_SETTINGS_H

#include <cstdint>
#include <string>

namespace vivi {

// The threads an operation may use now (1 .. kMaxLanes): one relaxed atomic load.
int32_t ThreadSetting();

// The initial thread count that a VIVI_THREADS value gives: a whole number above 1, limited to
// kMaxLanes; 1 for anything else (unset, empty, 0, negative, trailing characters).
int32_t ThreadsFromText(const char* text);

// The CPUs the calling thread's affinity mask holds (Linux; elsewhere the processors the
// process may use), at least 1.
int32_t AffinityCpus();

// The CPUs a cgroup CPU quota allows this process, rounded up: the tightest cpu.max (cgroup v2)
// or cpu.cfs_quota_us / cpu.cfs_period_us (v1) from the process's cgroup up to the root of its
// hierarchy, as /proc/self/cgroup and /proc/self/mountinfo place it. 0 when no quota is set or
// nothing can be read. root prefixes every path read ("" for the real system; tests give a
// folder laid out like one).
int32_t CgroupCpuLimit(const std::string& root);

}  // namespace vivi

#endif  // VIVI_CORE_SETTINGS_H
