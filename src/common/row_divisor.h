// Division by a divisor fixed for a whole row, used by the operations' row kernels and by the
// store's resampling of rows. Where the compiler has 128-bit products the 32-bit division is a
// multiplication: with M = floor((2^64 - 1) / d) + 1, floor(M x n / 2^64) equals floor(n / d)
// for every 32-bit n and every d >= 2, so the results are those of the plain division. Divisor
// 1 (whose M would need 65 bits) takes a zero multiplier plus n itself, so it costs no hardware
// divide either.
#ifndef VIVI_COMMON_ROW_DIVISOR_H
#define VIVI_COMMON_ROW_DIVISOR_H

#include <cstdint>

namespace vivi_common {

class RowDivisor {
  public:
    explicit RowDivisor(uint32_t divisor) : divisor_(divisor) {
#if defined(__SIZEOF_INT128__)
        magic_ = divisor >= 2 ? UINT64_MAX / divisor + 1 : 0;
        identity_ = divisor == 1 ? UINT32_MAX : 0;
#endif
    }
    uint32_t operator()(uint32_t n) const {
#if defined(__SIZEOF_INT128__)
        __extension__ typedef unsigned __int128 Wide;
        if (divisor_ != 0) {
            return static_cast<uint32_t>((static_cast<Wide>(magic_) * n) >> 64) + (n & identity_);
        }
#endif
        return n / divisor_;
    }
    // Wide sums (very long rows) take the plain division.
    uint64_t operator()(uint64_t n) const {
        return n / divisor_;
    }

  private:
    uint32_t divisor_;
    uint64_t magic_ = 0;
    uint32_t identity_ = 0;  // all ones for divisor 1
};

}  // namespace vivi_common

// The operations use it under their own namespace.
namespace vivi {
using vivi_common::RowDivisor;
}  // namespace vivi

#endif  // VIVI_COMMON_ROW_DIVISOR_H
