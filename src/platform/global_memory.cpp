// Global memory of the portable layer, with the Win32 semantics the store relies on.
//
// GMEM_MOVEABLE blocks are reached through a handle that is not an address: a slot number of a
// handle table, encoded so that it never equals a heap address (its low bits are 0110, and heap
// blocks are at least 8-byte aligned). GlobalLock turns it into the block's address and counts
// the lock; GlobalUnlock returns nonzero while locks remain. Fixed blocks (no GMEM_MOVEABLE) are
// their own handle: GlobalLock returns the address and their lock count stays 0. GMEM_ZEROINIT
// zero-fills. GlobalFree releases a block even while locked and returns null, or returns the
// handle it did not recognise. A request for 0 bytes, or for more than the heap can give,
// returns null.
//
// Thread safety: allocation and freeing take one mutex. GlobalLock and GlobalUnlock of movable
// blocks take none: the handle table grows in chunks that never move, and each slot's lock
// count is atomic, so that a store can lock its block around every pixel access cheaply.
// Not built on Windows.
#ifndef _WIN32

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/fault_injection.h"
#include "ruda/platform.h"

namespace {

constexpr uintptr_t kHandleTag = 0x6;  // low four bits of every movable handle
constexpr size_t kChunkSlots = 1024;
constexpr size_t kMaxChunks = 4096;  // 4 Mi movable blocks alive at once

struct Slot {
    std::atomic<bool> live{false};
    std::atomic<int> locks{0};
    void* address = nullptr;
    size_t size = 0;
};

// Never destroyed: a host's static objects may still free blocks while the program exits, so
// the table outlives them (its memory stays reachable, never lost).
struct Table {
    std::mutex mutex;
    std::atomic<Slot*> chunks[kMaxChunks] = {};
    size_t used = 0;                          // slots handed out so far, live or freed
    std::vector<size_t> freed;                // slots to reuse
    std::unordered_map<void*, size_t> fixed;  // fixed blocks: address -> size
};

Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

HGLOBAL EncodeHandle(size_t slot) {
    return reinterpret_cast<HGLOBAL>(((static_cast<uintptr_t>(slot) + 1) << 4) | kHandleTag);
}

// The slot of a movable handle, or null when the value is no live movable handle.
Slot* SlotOf(HGLOBAL handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((value & 0xF) != kHandleTag || value < 0x10) return nullptr;
    const size_t slot = static_cast<size_t>((value >> 4) - 1);
    if (slot / kChunkSlots >= kMaxChunks) return nullptr;
    Slot* chunk = TheTable().chunks[slot / kChunkSlots].load(std::memory_order_acquire);
    if (!chunk) return nullptr;
    Slot* s = &chunk[slot % kChunkSlots];
    return s->live.load(std::memory_order_acquire) ? s : nullptr;
}

bool IsMovableValue(HGLOBAL handle) {
    return (reinterpret_cast<uintptr_t>(handle) & 0xF) == kHandleTag;
}

void* HeapBlock(size_t bytes, bool zero) {
    return zero ? std::calloc(bytes, 1) : std::malloc(bytes);
}

}  // namespace

extern "C" {

HGLOBAL ruda_GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (bytes == 0 || !ruda::CountAllocation()) return nullptr;
    void* block = HeapBlock(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!block) return nullptr;
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    try {
        if (!(flags & GMEM_MOVEABLE)) {
            table.fixed.emplace(block, bytes);
            return block;
        }
        size_t slot;
        if (!table.freed.empty()) {
            slot = table.freed.back();
            table.freed.pop_back();
        } else {
            if (table.used == kChunkSlots * kMaxChunks) {
                std::free(block);
                return nullptr;
            }
            slot = table.used;
            std::atomic<Slot*>& chunk = table.chunks[slot / kChunkSlots];
            if (!chunk.load(std::memory_order_relaxed)) {
                Slot* fresh = new (std::nothrow) Slot[kChunkSlots];
                if (!fresh) {
                    std::free(block);
                    return nullptr;
                }
                chunk.store(fresh, std::memory_order_release);
            }
            ++table.used;
        }
        Slot& s =
            table.chunks[slot / kChunkSlots].load(std::memory_order_relaxed)[slot % kChunkSlots];
        s.address = block;
        s.size = bytes;
        s.locks.store(0, std::memory_order_relaxed);
        s.live.store(true, std::memory_order_release);
        return EncodeHandle(slot);
    } catch (...) {  // the bookkeeping could not grow
        std::free(block);
        return nullptr;
    }
}

void* ruda_GlobalLock(HGLOBAL memory) {
    if (!memory) return nullptr;
    if (IsMovableValue(memory)) {
        Slot* s = SlotOf(memory);
        if (!s) return nullptr;
        s->locks.fetch_add(1, std::memory_order_acq_rel);
        return s->address;
    }
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.fixed.count(memory) ? memory : nullptr;
}

BOOL ruda_GlobalUnlock(HGLOBAL memory) {
    Slot* s = IsMovableValue(memory) ? SlotOf(memory) : nullptr;
    if (!s) return FALSE;  // fixed blocks have no lock count
    const int locks = s->locks.fetch_sub(1, std::memory_order_acq_rel);
    if (locks <= 0) {  // was not locked: take the decrement back
        s->locks.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    return locks > 1 ? TRUE : FALSE;
}

HGLOBAL ruda_GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    Table& table = TheTable();
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        if (IsMovableValue(memory)) {
            Slot* s = SlotOf(memory);
            if (!s) return memory;
            s->live.store(false, std::memory_order_release);
            block = s->address;
            s->address = nullptr;
            s->size = 0;
            const uintptr_t value = reinterpret_cast<uintptr_t>(memory);
            try {
                table.freed.push_back(static_cast<size_t>((value >> 4) - 1));
            } catch (...) {
                // the slot is not reused; the block is still released
            }
        } else {
            auto it = table.fixed.find(memory);
            if (it == table.fixed.end()) return memory;
            table.fixed.erase(it);
            block = memory;
        }
    }
    std::free(block);
    return nullptr;
}

SIZE_T ruda_GlobalSize(HGLOBAL memory) {
    if (!memory) return 0;
    if (IsMovableValue(memory)) {
        Slot* s = SlotOf(memory);
        return s ? s->size : 0;
    }
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.fixed.find(memory);
    return it == table.fixed.end() ? 0 : it->second;
}

}  // extern "C"

#endif  // _WIN32
