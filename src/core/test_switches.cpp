/*
 * Holds two independent process-wide flags as relaxed atomics, so any thread may read or set them,
 * but a change orders no other memory between threads.
 */
#include "core/test_switches.h"

#include <atomic>

namespace vivi {
namespace testing {
namespace {
std::atomic<bool> storeRows{false};
std::atomic<bool> smallRuns{false};
}  // namespace

void ForceStoreRows(bool on) {
    storeRows.store(on, std::memory_order_relaxed);
}
bool StoreRowsForced() {
    return storeRows.load(std::memory_order_relaxed);
}

void ShareSmallRuns(bool on) {
    smallRuns.store(on, std::memory_order_relaxed);
}
bool SmallRunsShared() {
    return smallRuns.load(std::memory_order_relaxed);
}

}  // namespace testing
}  // namespace vivi
