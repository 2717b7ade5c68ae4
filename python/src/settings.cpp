// The weak references to the settings functions and the stand-in used while libvivi has none.
#include "settings.h"

#include <algorithm>
#include <atomic>

#include "vivi_settings.h"

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#pragma weak ViviSetThreads
#pragma weak ViviGetThreads
#pragma weak ViviAvailableCpus
#define RIDUVIZ_WEAK_SETTINGS 1
#else
#define RIDUVIZ_WEAK_SETTINGS 0
#endif

namespace riduviz {
namespace {

constexpr int32_t kMaxThreads = 64;

// The stand-in: the CPUs of the affinity mask, and the thread count kept here.
int32_t AffinityCpus() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return 1;
}

std::atomic<int32_t> gThreads{1};

}  // namespace

bool SettingsLinked() {
#if RIDUVIZ_WEAK_SETTINGS
    return ViviSetThreads != nullptr && ViviGetThreads != nullptr && ViviAvailableCpus != nullptr;
#else
    return true;
#endif
}

int32_t SetThreads(int32_t threads) {
    if (SettingsLinked()) return ViviSetThreads(threads);
    if (threads < 0) return -1;
    const int32_t value = std::min(threads == 0 ? AvailableCpus() : threads, kMaxThreads);
    gThreads = value;
    return value;
}

int32_t GetThreads() {
    return SettingsLinked() ? ViviGetThreads() : gThreads.load();
}

int32_t AvailableCpus() {
    return SettingsLinked() ? ViviAvailableCpus() : AffinityCpus();
}

}  // namespace riduviz
