// Scratch memory owned by an object, so that every exit of an operation or store call (success,
// failure, cancellation) releases it. Allocation failures are reported, never thrown, and a count
// whose byte size would overflow is refused instead of being allocated short. Every allocation is
// counted by the fault-injection hook first (common/fault_injection.h).
#ifndef VIVI_COMMON_SCRATCH_H
#define VIVI_COMMON_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/fault_injection.h"

namespace vivi_common {

template <typename T>
class Scratch {
  public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { std::free(data_); }

    // Room for count elements (at least one byte is always taken, so a count of 0 succeeds).
    // Any previous block is released first. Returns false when the memory cannot be had.
    bool Allocate(size_t count, bool zeroed = false) {
        Release();
        if (count > std::numeric_limits<size_t>::max() / sizeof(T)) return false;
        const size_t bytes = count * sizeof(T) > 0 ? count * sizeof(T) : 1;
        if (!ruda::CountAllocation()) return false;
        data_ = static_cast<T*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
        if (!data_) return false;
        size_ = count;
        return true;
    }

    // Like Allocate, for a size given as a signed number (a store's line length, say): a
    // negative size fails.
    bool AllocateSigned(int64_t count, bool zeroed = false) {
        if (count < 0) return false;
        if (static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max()) return false;
        return Allocate(static_cast<size_t>(count), zeroed);
    }

    void Release() {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
    }

    void Zero() {
        if (data_) std::memset(data_, 0, size_ * sizeof(T));
    }

    T* get() const { return data_; }
    size_t size() const { return size_; }
    T& operator[](size_t i) const { return data_[i]; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    T* data_ = nullptr;
    size_t size_ = 0;
};

using ByteScratch = Scratch<uint8_t>;

}  // namespace vivi_common

// The operations use these under their own namespace.
namespace vivi {
using vivi_common::ByteScratch;
using vivi_common::Scratch;
}  // namespace vivi

#endif  // VIVI_COMMON_SCRATCH_H
