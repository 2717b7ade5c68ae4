// The CPU paths a randomized fast-path test runs: the ones above plain that this processor has,
// each forced in turn through VIVI_CPU while a ForcedCpuPath lives.
#ifndef VIVI_TESTS_SUPPORT_CPU_PATHS_H
#define VIVI_TESTS_SUPPORT_CPU_PATHS_H

#include <cstdlib>
#include <string>
#include <vector>

#include "common/cpu.h"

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

}  // namespace testsupport

#endif  // VIVI_TESTS_SUPPORT_CPU_PATHS_H
