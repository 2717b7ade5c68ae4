// The library's thread setting and the count of available CPUs.
//
// Until libvivi defines the functions of vivi_settings.h, the tool refers to them weakly and
// stands in for what it can: AvailableCpus counts the affinity mask and the cgroup quota itself
// (LocalAvailableCpus), and SetLibraryThreads leaves the library at its own default. Once every
// libvivi the tool links has them, drop VIVI_TOOL_WEAK_SETTINGS and the local count: the calls
// stay as they are.
#include "lib/threads.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "vivi_settings.h"

#if defined(__ELF__)
#define VIVI_TOOL_WEAK_SETTINGS 1
#pragma weak ViviAvailableCpus
#pragma weak ViviSetThreads
#endif

namespace vivi::tool {
namespace {

// The cgroup quota in CPUs (rounded up), or 0 when none is set: cgroup v2's cpu.max ("max" or
// "QUOTA PERIOD") of the process's own group, else v1's cfs files.
int CgroupQuotaCpus() {
    std::string group;
    {
        std::ifstream cgroups("/proc/self/cgroup");
        for (std::string line; std::getline(cgroups, line);) {
            if (line.rfind("0::", 0) == 0) group = line.substr(3);
        }
    }
    const auto quota = [](double quotaMicros, double periodMicros) {
        if (quotaMicros <= 0 || periodMicros <= 0) return 0;
        return static_cast<int>(std::max(1.0, std::ceil(quotaMicros / periodMicros)));
    };
    for (const std::string& path :
         {"/sys/fs/cgroup" + group + "/cpu.max", std::string("/sys/fs/cgroup/cpu.max")}) {
        std::ifstream file(path);
        std::string limit;
        double period = 0;
        if (file >> limit >> period) {
            if (limit == "max") return 0;
            return quota(std::stod(limit), period);
        }
    }
    std::ifstream quotaFile("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    std::ifstream periodFile("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    double quotaMicros = 0, periodMicros = 0;
    if (quotaFile >> quotaMicros && periodFile >> periodMicros) {
        return quota(quotaMicros, periodMicros);
    }
    return 0;
}

int LocalAvailableCpus() {
    int cpus = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) cpus = CPU_COUNT(&set);
    if (cpus < 1) cpus = 1;
    const int quota = CgroupQuotaCpus();
    return quota > 0 ? std::min(cpus, quota) : cpus;
}

}  // namespace

bool LibraryHasSettings() {
#if VIVI_TOOL_WEAK_SETTINGS
    return &ViviAvailableCpus != nullptr && &ViviSetThreads != nullptr;
#else
    return true;
#endif
}

int AvailableCpus() {
    if (LibraryHasSettings()) return ViviAvailableCpus();
    return LocalAvailableCpus();
}

void SetLibraryThreads(int threads) {
    if (LibraryHasSettings()) ViviSetThreads(threads);
}

}  // namespace vivi::tool
