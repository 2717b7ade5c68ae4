// What a randomized fast-path test runs: the CPU paths above plain that this processor has, each
// forced in turn through ViviSetCpuPath while a ForcedCpuPath lives, and the seeds of its cases.
// Every test program starts on the best path (support/test_main.cpp).
#ifndef VIVI_TESTS_SUPPORT_CPU_PATHS_H
#define VIVI_TESTS_SUPPORT_CPU_PATHS_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/simd.h"
#include "vivi_settings.h"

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

// Limits the kernels to path for its lifetime and puts back the path there was.
class ForcedCpuPath {
  public:
    explicit ForcedCpuPath(CpuPath path) : before_(ViviGetCpuPath()) {
        ViviSetCpuPath(static_cast<int32_t>(path));
    }
    ~ForcedCpuPath() { ViviSetCpuPath(before_); }
    ForcedCpuPath(const ForcedCpuPath&) = delete;
    ForcedCpuPath& operator=(const ForcedCpuPath&) = delete;

  private:
    int32_t before_;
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
