#include "core/test_switches.h"

#include <atomic>

namespace vivi {
namespace testing {
namespace {
std::atomic<bool> storeRows{false};
}  // namespace

void ForceStoreRows(bool on) { storeRows.store(on, std::memory_order_relaxed); }
bool StoreRowsForced() { return storeRows.load(std::memory_order_relaxed); }

}  // namespace testing
}  // namespace vivi
