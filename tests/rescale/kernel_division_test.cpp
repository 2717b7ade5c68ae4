#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernels/rescale_kernels.h"

namespace {

// The row kernels divide by multiplying with a reciprocal; the bytes must be those of plain
// truncating division, above all next to the multiples of the divisor.
TEST(RowKernelDivision, EqualsPlainDivisionAtEveryBoundary) {
    const uint32_t divisors[] = {1,     2,     3,        4,        5,           7,          10,
                                 255,   256,   1000,     9199,     9200,        65535,      65536,
                                 65537, 99991, 1u << 20, 16777215, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (uint32_t d : divisors) {
        std::vector<uint32_t> numerators;
        for (uint64_t q : {0, 1, 2, 127, 128, 254, 255}) {
            for (uint64_t r : {uint64_t{0}, uint64_t{1}, uint64_t{d} / 2, uint64_t{d} - 1}) {
                const uint64_t n = q * d + r;
                if (r < d && n <= UINT32_MAX && n <= 255 * uint64_t{d}) {
                    numerators.push_back(static_cast<uint32_t>(n));
                }
            }
        }
        std::vector<uint8_t> bytes(numerators.size());
        vivi_kernels::DivideRowToBytes(bytes.data(), numerators.data(),
                                       static_cast<uint32_t>(numerators.size()), d);
        for (size_t i = 0; i < numerators.size(); ++i) {
            ASSERT_EQ(bytes[i], numerators[i] / d) << numerators[i] << " / " << d;
        }
    }
    // Blends with weights adding up to the divisor, at every pair of extreme bytes.
    for (uint32_t d : {2u, 3u, 10u, 9200u, 65537u, 16777215u}) {
        for (uint32_t w : {0u, 1u, d / 3, d / 2, d - 1, d}) {
            const uint8_t a[4] = {0, 255, 255, 1};
            const uint8_t b[4] = {255, 0, 255, 254};
            uint8_t out[4];
            vivi_kernels::BlendRows(out, a, b, 4, d, w, d - w);
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(out[i], (a[i] * w + b[i] * (d - w)) / d) << d << ", " << w << ", " << i;
            }
        }
    }
}

}  // namespace
