// The process's limit on the processor-specific kernels (ruda/ruda.h, CpuPathLimit). It lives in
// the store because the store's row calls and libvivi's operations both pick their kernels by
// it, and libvivi's ViviSetCpuPath sets it here: a header-only static would be one copy in each
// shared library.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ruda/ruda.h"

namespace ruda {
namespace {

constexpr int kNoLimit = 2;  // the highest path there is

int LimitFromEnvironment() {
    const char* wanted = std::getenv("VIVI_CPU");
    if (!wanted) return kNoLimit;
    if (std::strcmp(wanted, "plain") == 0) return 0;
    if (std::strcmp(wanted, "sse2") == 0) return 1;
    return kNoLimit;  // "avx2" or anything unknown
}

std::atomic<int>& Limit() {
    static std::atomic<int> limit{LimitFromEnvironment()};
    return limit;
}

}  // namespace

int CpuPathLimit() {
    return Limit().load(std::memory_order_relaxed);
}

void SetCpuPathLimit(int limit) {
    Limit().store(limit < 0 ? 0 : limit > kNoLimit ? kNoLimit : limit, std::memory_order_relaxed);
}

}  // namespace ruda
