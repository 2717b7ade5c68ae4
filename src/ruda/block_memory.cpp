// Image blocks: calloc for small ones; large ones mapped on their own so that they can be
// aligned to huge pages and asked to use them.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ruda/image.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ruda {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// -1: not yet read from the environment.
std::atomic<int> hugePages{-1};

bool UseHugePages() {
    int state = hugePages.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* text = std::getenv("VIVI_HUGE_PAGES");
        const int initial = text && std::strcmp(text, "0") == 0 ? 0 : 1;
        hugePages.compare_exchange_strong(state, initial, std::memory_order_relaxed);
        state = hugePages.load(std::memory_order_relaxed);
    }
    return state == 1;
}

}  // namespace

void SetHugePages(bool enabled) {
    hugePages.store(enabled ? 1 : 0, std::memory_order_relaxed);
}
bool HugePagesEnabled() {
    return UseHugePages();
}

uint8_t* AllocateZeroedBlock(size_t bytes, bool* mapped) {
    *mapped = false;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kHugePage && bytes <= SIZE_MAX - 2 * kHugePage && UseHugePages()) {
        // Map a huge page more than asked for, then give back what lies before the first
        // 2 MiB boundary and after the block, so the block starts on one.
        const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* area = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) {
            auto* start = static_cast<uint8_t*>(area);
            const uintptr_t address = reinterpret_cast<uintptr_t>(start);
            uint8_t* aligned = start + ((kHugePage - address % kHugePage) % kHugePage);
            if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
            uint8_t* end = start + length + kHugePage;
            if (end > aligned + length)
                munmap(aligned + length, static_cast<size_t>(end - aligned - length));
            madvise(aligned, length, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
            *mapped = true;
            return aligned;
        }
        // no mapping: the heap may still have the memory
    }
#endif
    return static_cast<uint8_t*>(std::calloc(bytes, 1));
}

void FreeBlock(uint8_t* block, size_t bytes, bool mapped) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (mapped) {
        munmap(block, (bytes + kHugePage - 1) / kHugePage * kHugePage);
        return;
    }
#else
    (void)bytes;
    (void)mapped;
#endif
    std::free(block);
}

}  // namespace ruda
