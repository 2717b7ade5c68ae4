// The allocation counter behind src/common/fault_injection.h. Atomic, so that counting from
// several threads is harmless, though only a single-threaded test can say which call fails.
#include "common/fault_injection.h"

#include <atomic>

namespace ruda {
namespace {

std::atomic<long long> failAt{0};
std::atomic<long long> counted{0};

}  // namespace

void FailAllocationAt(long long n) {
    failAt.store(0, std::memory_order_relaxed);
    counted.store(0, std::memory_order_relaxed);
    failAt.store(n, std::memory_order_relaxed);
}

long long AllocationsCounted() {
    return counted.load(std::memory_order_relaxed);
}

bool CountAllocation() {
    const long long n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
    const long long target = failAt.load(std::memory_order_relaxed);
    return target <= 0 || n != target;
}

}  // namespace ruda
