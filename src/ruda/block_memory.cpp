// Image blocks: calloc for small ones; large ones mapped on their own so that they can be
// aligned to huge pages and asked to use them, and kept for a while when freed.
//
// The keep. A freed mapping is kept (up to kKeptBlocks of them, within the byte limit) and handed
// out again for the next block of the same mapped length, so that a host working through images
// of one size does not have the system fault in and clear every page of each new image: that
// costs more than the operations themselves on large images. A block taken from the keep is
// cleared here when the caller wants zeros. The keep's lock is only ever tried: a thread that
// finds it busy maps or unmaps for itself, so that nothing waits on it (a child forked while
// another thread held it included).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ruda/image.h"

#if defined(__linux__)
#include <sys/mman.h>

#include <mutex>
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

std::atomic<size_t> keepLimit{0};

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr int kKeptBlocks = 4;

struct Kept {
    uint8_t* block;
    size_t length;  // mapped bytes, a whole number of huge pages
};

std::mutex keepLock;
Kept kept[kKeptBlocks];  // the first keptCount entries, oldest first
int keptCount = 0;
size_t keptBytes = 0;

size_t MappedLength(size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void DropOldest() {
    munmap(kept[0].block, kept[0].length);
    keptBytes -= kept[0].length;
    for (int i = 1; i < keptCount; ++i)
        kept[i - 1] = kept[i];
    --keptCount;
}

// A kept mapping of exactly this length (the newest), or null.
uint8_t* TakeKept(size_t length) {
    std::unique_lock<std::mutex> lock(keepLock, std::try_to_lock);
    if (!lock.owns_lock()) return nullptr;
    for (int i = keptCount - 1; i >= 0; --i) {
        if (kept[i].length != length) continue;
        uint8_t* block = kept[i].block;
        keptBytes -= length;
        for (int j = i + 1; j < keptCount; ++j)
            kept[j - 1] = kept[j];
        --keptCount;
        return block;
    }
    return nullptr;
}

// Keeps the mapping when it fits the limit, dropping the oldest to make room; false when the
// caller is to unmap it.
bool Keep(uint8_t* block, size_t length) {
    const size_t limit = keepLimit.load(std::memory_order_relaxed);
    if (length > limit) return false;
    std::unique_lock<std::mutex> lock(keepLock, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    while (keptCount > 0 && (keptCount == kKeptBlocks || keptBytes + length > limit))
        DropOldest();
    kept[keptCount++] = Kept{block, length};
    keptBytes += length;
    return true;
}
#endif

}  // namespace

void SetBlockKeep(size_t bytes) {
    keepLimit.store(bytes, std::memory_order_relaxed);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    std::lock_guard<std::mutex> lock(keepLock);
    while (keptCount > 0 && keptBytes > bytes)
        DropOldest();
#endif
}
size_t BlockKeep() {
    return keepLimit.load(std::memory_order_relaxed);
}

void SetHugePages(bool enabled) {
    hugePages.store(enabled ? 1 : 0, std::memory_order_relaxed);
}
bool HugePagesEnabled() {
    return UseHugePages();
}

uint8_t* AllocateBlock(size_t bytes, bool zeroed, bool* mapped) {
    *mapped = false;
    (void)zeroed;  // the heap's blocks come zeroed either way
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kHugePage && bytes <= SIZE_MAX - 2 * kHugePage && UseHugePages()) {
        const size_t length = MappedLength(bytes);
        if (uint8_t* block = TakeKept(length)) {
            if (zeroed) std::memset(block, 0, bytes);
            *mapped = true;
            return block;
        }
        // Map a huge page more than asked for, then give back what lies before the first
        // 2 MiB boundary and after the block, so the block starts on one.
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
        const size_t length = MappedLength(bytes);
        if (!Keep(block, length)) munmap(block, length);
        return;
    }
#else
    (void)bytes;
    (void)mapped;
#endif
    std::free(block);
}

}  // namespace ruda
