// What a randomized fast-path test runs: the CPU paths above plain that this processor has, each
// forced in turn through VIVI_CPU while a ForcedCpuPath lives, and the seeds of its cases.
#ifndef VIVI_TESTS_SUPPORT_CPU_PATHS_H
#define VIVI_TESTS_SUPPORT_CPU_PATHS_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/simd.h"

namespace testsupport {

using vivi_common::CpuPath;

// The paths above plain that the processor supports, lowest first (plain is the reference they
// are compared with).
inline std::vector<CpuPath> FastCpuPaths() {
    std::vector<CpuPath> paths;
    for (CpuPath path : {CpuPath::kSse2, CpuPath::kAvx2}) {
        if (static_cast<int>(path) <= static_cast<int>(vivi_common::SupportedCpuPath())) {
            paths.push_back(path);
        }
    }
    return paths;
}

// Sets VIVI_CPU for its lifetime and puts back what was there.
class ForcedCpuPath {
  public:
    explicit ForcedCpuPath(CpuPath path) {
        if (const char* old = std::getenv("VIVI_CPU")) {
            had_ = true;
            old_ = old;
        }
        setenv("VIVI_CPU", vivi_common::CpuPathName(path), 1);
    }
    ~ForcedCpuPath() {
        if (had_) {
            setenv("VIVI_CPU", old_.c_str(), 1);
        } else {
            unsetenv("VIVI_CPU");
        }
    }
    ForcedCpuPath(const ForcedCpuPath&) = delete;
    ForcedCpuPath& operator=(const ForcedCpuPath&) = delete;

  private:
    bool had_ = false;
    std::string old_;
};

// The seeds of count cases from first, or only the one VIVI_FASTPATH_SEED names, so that a
// failing case can be rerun alone.
inline std::vector<uint32_t> CaseSeeds(uint32_t first, int count) {
    if (const char* only = std::getenv("VIVI_FASTPATH_SEED")) {
        return {static_cast<uint32_t>(std::strtoul(only, nullptr, 10))};
    }
    std::vector<uint32_t> seeds;
    for (int i = 0; i < count; ++i)
        seeds.push_back(first + static_cast<uint32_t>(i));
    return seeds;
}

}  // namespace testsupport

#endif  // VIVI_TESTS_SUPPORT_CPU_PATHS_H
