/*
 * Checks the three row kernels behind rescaling: adding a weighted byte row to 32-bit sums,
 * dividing such sums down to bytes, and blending two byte rows by weights. Most expectations are
 * worked out by hand, with values at the edges of truncation and 32-bit wrapping. The in-place
 * division is instead compared with the same division into a separate row.
 */
#include "kernels/rescale_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using vivi_kernels::AccumulateWeightedRow;
using vivi_kernels::BlendRows;
using vivi_kernels::DivideRowToBytes;

TEST(RowKernels, CountZeroTouchesNothing) {
    uint32_t acc[4] = {1, 2, 3, 4};
    uint8_t bytes[4] = {9, 9, 9, 9};
    const uint8_t src[4] = {5, 5, 5, 5};
    AccumulateWeightedRow(acc, src, 0, 7);
    DivideRowToBytes(bytes, acc, 0, 3);
    BlendRows(bytes, src, src, 0, 2, 1, 1);
    EXPECT_EQ(acc[0] + acc[1] + acc[2] + acc[3], 10u);
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 9);
    // nothing is read either: rows of no elements may be null
    AccumulateWeightedRow(nullptr, nullptr, 0, 7);
    for (uint32_t divisor : {4u, 3u, 65536u})
        DivideRowToBytes(nullptr, nullptr, 0, divisor);
    BlendRows(nullptr, nullptr, nullptr, 0, 2, 1, 1);
}

// Seven elements leave a remainder after any group of two or four, and 255 * 3 = 765 shows that
// the products are not cut to a byte.
TEST(RowKernels, AccumulateCoversTailAndWraps) {
    std::vector<uint32_t> acc(7, 10);
    const uint8_t src[7] = {0, 1, 2, 3, 4, 5, 255};
    AccumulateWeightedRow(acc.data(), src, 7, 0);
    EXPECT_EQ(acc, std::vector<uint32_t>(7, 10));  // weight 0 changes nothing
    std::vector<uint32_t> zero(7, 0);
    AccumulateWeightedRow(zero.data(), src, 7, 3);
    EXPECT_EQ(zero, (std::vector<uint32_t>{0, 3, 6, 9, 12, 15, 765}));
    // 32-bit arithmetic wraps; no widening
    uint32_t big = 0xFFFFFFFFu;
    const uint8_t one = 2;
    // 0xFFFFFFFF + 2 * 1 is 2^32 + 1, which wraps to 1.
    AccumulateWeightedRow(&big, &one, 1, 1);
    EXPECT_EQ(big, 1u);
}

TEST(RowKernels, DivideTruncatesInEveryLoop) {
    // Divisor 4 (shift), below 65536 (narrow division) and above (full division).
    for (uint32_t divisor : {4u, 1u, 2u, 3u, 65535u, 65536u, 70000u, 16711680u}) {
        SCOPED_TRACE(divisor);
        // Each value sits on or just below a multiple of the divisor, where a quotient off by one
        // would show: divisor 3 gives 0, 2, 3, 5, 765, 767 and 384. The largest divisor still
        // fits, as 256 * 16711680 - 1 is below 2^32.
        const std::vector<uint32_t> acc = {0,
                                           divisor - 1,
                                           divisor,
                                           2 * divisor - 1,
                                           255 * divisor,
                                           255 * divisor + divisor - 1,
                                           128 * divisor};
        std::vector<uint8_t> out(acc.size(), 0xAA);
        DivideRowToBytes(out.data(), acc.data(), static_cast<uint32_t>(acc.size()), divisor);
        EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 1, 1, 255, 255, 128}));
    }
    const uint32_t acc[4] = {3, 4, 4 * 255, 4 * 255 + 3};
    uint8_t out[4];
    DivideRowToBytes(out, acc, 4, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 255, 255}));
    // 509 / 2 is 254.5, so rounding to nearest would give 255 here.
    const uint32_t odd = 509;
    DivideRowToBytes(out, &odd, 1, 2);
    EXPECT_EQ(out[0], 254);
}

// Output byte i overlaps sum i / 4, so the kernel must read each sum before its bytes are
// overwritten. Sizes below, at and above a group of four cover short rows and remainders.
TEST(RowKernels, DivideInPlaceMatchesSeparateRows) {
    std::mt19937 random(7);
    for (uint32_t divisor : {4u, 9u, 65536u}) {
        for (uint32_t count : {1u, 3u, 4u, 7u, 64u, 301u}) {
            std::vector<uint32_t> acc(count);
            // The modulus keeps sums at or below 255 * divisor, so every quotient fits a byte.
            for (auto& a : acc)
                a = random() % (255 * divisor + 1);
            std::vector<uint8_t> separate(count);
            DivideRowToBytes(separate.data(), acc.data(), count, divisor);
            std::vector<uint32_t> shared = acc;
            DivideRowToBytes(reinterpret_cast<uint8_t*>(shared.data()), shared.data(), count,
                             divisor);
            // Only the first count bytes hold results; the rest of the shared buffer is not
            // compared.
            EXPECT_EQ(0, std::memcmp(shared.data(), separate.data(), count))
                << "divisor " << divisor << ", count " << count;
        }
    }
}

TEST(RowKernels, BlendWeightsAndTruncation) {
    const uint8_t a[5] = {0, 255, 10, 100, 7};
    const uint8_t b[5] = {255, 0, 20, 101, 7};
    uint8_t out[5];
    // The last three arguments are the divisor, the weight of a and the weight of b; in each call
    // here the weights add up to the divisor.
    BlendRows(out, a, b, 5, 10, 10, 0);  // first weight equal to the divisor: a copy of a
    EXPECT_EQ(0, std::memcmp(out, a, 5));
    BlendRows(out, a, b, 5, 2, 1, 1);  // the mean, rounded down
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{127, 127, 15, 100, 7}));
    // Truncation shows in 255 * 3 / 10 = 76.5, stored as 76, and 255 * 7 / 10 = 178.5, stored as
    // 178; the third element is (70 + 60) / 10 = 13.
    BlendRows(out, a, b, 5, 10, 7, 3);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{76, 178, 13, 100, 7}));
}

}  // namespace
