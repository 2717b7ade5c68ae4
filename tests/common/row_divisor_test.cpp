#include "common/row_divisor.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The divisor's quotients are those of plain division over the whole 32-bit range, next to the
// multiples of the divisor and at the ends; divisor 1 takes its own path.
TEST(RowDivisor, EqualsPlainDivisionOverThe32BitRange) {
    const uint32_t divisors[] = {1,   2,   3,     7,     9,           16,
                                 255, 256, 65535, 65536, 0x80000001u, UINT32_MAX};
    for (uint32_t d : divisors) {
        const vivi_common::RowDivisor divide(d);
        for (uint64_t q : {uint64_t{0}, uint64_t{1}, uint64_t{255}, uint64_t{UINT32_MAX} / d}) {
            for (uint64_t r : {uint64_t{0}, uint64_t{1}, uint64_t{d} - 1}) {
                const uint64_t n = q * d + r;
                if (r >= d || n > UINT32_MAX) continue;
                ASSERT_EQ(divide(static_cast<uint32_t>(n)), n / d) << n << " / " << d;
            }
        }
        EXPECT_EQ(divide(UINT32_MAX), UINT32_MAX / d) << d;
    }
}

}  // namespace
