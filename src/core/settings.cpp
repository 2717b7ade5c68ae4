// libvivi's configuration functions (include/vivi_settings.h).
//
// The thread count is one atomic here, started from VIVI_THREADS on its first use; the CPU path
// limit is one atomic in the store (ruda::CpuPathLimit), started from VIVI_CPU, because the
// store's row calls choose kernels by it as well. Neither is read from the environment again,
// so a host that wants another value sets it here, from any thread, even while other threads are
// inside an export: each call reads the settings once, when it starts.
#include "core/settings.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/simd.h"
#include "core/parallel.h"
#include "vivi_settings.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace vivi {
namespace {

std::atomic<int32_t>& Threads() {
    static std::atomic<int32_t> threads{ThreadsFromText(std::getenv("VIVI_THREADS"))};
    return threads;
}

#if defined(__linux__)
// The whole of a small text file, or "" when it cannot be read.
std::string ReadText(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// mountinfo writes a space, tab, newline or backslash in a path as \ and three octal digits.
std::string Unescape(const std::string& field) {
    std::string out;
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool ParseWhole(const std::string& text, long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && (*end == '\0' || *end == '\n' || *end == ' ');
}

// CPUs from a quota and a period, rounded up; 0 for no quota.
int32_t QuotaCpus(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long cpus = (quota + period - 1) / period;
    return cpus > 1 << 20 ? 1 << 20 : static_cast<int32_t>(cpus);
}

// The quota of one cgroup folder: v2 "cpu.max" ("max 100000" or "quota period"), v1
// "cpu.cfs_quota_us" (-1 for none) over "cpu.cfs_period_us".
int32_t FolderCpus(const std::string& folder, bool v2) {
    long long quota = 0, period = 0;
    if (v2) {
        const std::vector<std::string> fields = Split(ReadText(folder + "/cpu.max"), ' ');
        if (fields.size() < 2 || !ParseWhole(fields[0], quota) || !ParseWhole(fields[1], period))
            return 0;
    } else if (!ParseWhole(ReadText(folder + "/cpu.cfs_quota_us"), quota) ||
               !ParseWhole(ReadText(folder + "/cpu.cfs_period_us"), period)) {
        return 0;
    }
    return QuotaCpus(quota, period);
}

// The tightest quota from the cgroup at path (as /proc/self/cgroup names it) up to the mount
// point of its hierarchy, whose root is mountRoot.
int32_t HierarchyCpus(const std::string& root, const std::string& mountPoint,
                      const std::string& mountRoot, const std::string& path, bool v2) {
    std::string relative;  // below the mount point
    if (mountRoot == "/") {
        relative = path;
    } else if (path.compare(0, mountRoot.size(), mountRoot) == 0 &&
               (path.size() == mountRoot.size() || path[mountRoot.size()] == '/')) {
        relative = path.substr(mountRoot.size());
    }  // else the cgroup lies outside what is mounted: only the mount point's own folder counts
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    int32_t tightest = 0;
    for (;;) {
        const int32_t cpus = FolderCpus(root + mountPoint + relative, v2);
        if (cpus > 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
        if (relative.empty()) return tightest;
        relative.erase(relative.rfind('/'));
    }
}
#endif

}  // namespace

int32_t ThreadSetting() {
    return Threads().load(std::memory_order_relaxed);
}

int32_t ThreadsFromText(const char* text) {
    if (!text || !*text) return 1;
    char* end = nullptr;
    errno = 0;
    const long asked = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || asked <= 1) return 1;
    return asked < kMaxLanes ? static_cast<int32_t>(asked) : kMaxLanes;
}

int32_t AffinityCpus() {
#if defined(__linux__)
    for (int cpus = 1024; cpus <= 1 << 18; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) return count > 0 ? count : 1;
        if (errno != EINVAL) break;  // EINVAL: the mask is larger than this set
    }
#elif defined(_WIN32)
    DWORD_PTR process = 0, systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &systemMask) && process) {
        int count = 0;
        for (; process; process &= process - 1)
            ++count;
        return count;
    }
#endif
    const unsigned cpus = std::thread::hardware_concurrency();
    return cpus > 0 ? static_cast<int32_t>(cpus) : 1;
}

int32_t CgroupCpuLimit(const std::string& root) {
#if defined(__linux__)
    // Each line of /proc/self/cgroup: id:controllers:path, "0::path" for the v2 hierarchy.
    std::string v2Path, v1Path;
    bool haveV2 = false, haveV1 = false;
    for (const std::string& line : Split(ReadText(root + "/proc/self/cgroup"), '\n')) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            v2Path = line.substr(second + 1);
            haveV2 = true;
        }
        for (const std::string& controller : Split(controllers, ','))
            if (controller == "cpu") {
                v1Path = line.substr(second + 1);
                haveV1 = true;
            }
    }
    // Each line of mountinfo: id parent major:minor root mount-point options... - type source
    // super-options.
    int32_t tightest = 0;
    for (const std::string& line : Split(ReadText(root + "/proc/self/mountinfo"), '\n')) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        const std::vector<std::string> fields = Split(line.substr(0, dash), ' ');
        const std::vector<std::string> tail = Split(line.substr(dash + 3), ' ');
        if (fields.size() < 5 || tail.size() < 3) continue;
        bool v2 = false;
        if (tail[0] == "cgroup2" && haveV2) {
            v2 = true;
        } else if (tail[0] == "cgroup" && haveV1) {
            bool cpu = false;
            for (const std::string& option : Split(tail[2], ','))
                cpu = cpu || option == "cpu";
            if (!cpu) continue;
        } else {
            continue;
        }
        const int32_t cpus =
            HierarchyCpus(root, Unescape(fields[4]), Unescape(fields[3]), v2 ? v2Path : v1Path, v2);
        if (cpus > 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
    }
    return tightest;
#else
    (void)root;
    return 0;
#endif
}

}  // namespace vivi

int32_t VIVI_CALL ViviSetThreads(int32_t threads) {
    if (threads < 0) return -1;
    if (threads == 0) threads = ViviAvailableCpus();
    if (threads > vivi::kMaxLanes) threads = vivi::kMaxLanes;
    vivi::Threads().store(threads, std::memory_order_relaxed);
    return threads;
}

int32_t VIVI_CALL ViviGetThreads(void) {
    return vivi::ThreadSetting();
}

int32_t VIVI_CALL ViviSetCpuPath(int32_t path) {
    if (path < kViviCpuPlain || path > kViviCpuAvx2) return -1;
    ruda::SetCpuPathLimit(path);
    return ViviGetCpuPath();
}

int32_t VIVI_CALL ViviGetCpuPath(void) {
    return static_cast<int32_t>(vivi_common::ActiveCpuPath());
}

int32_t VIVI_CALL ViviAvailableCpus(void) {
    const int32_t affinity = vivi::AffinityCpus();
    const int32_t quota = vivi::CgroupCpuLimit("");
    return quota > 0 && quota < affinity ? quota : affinity;
}
