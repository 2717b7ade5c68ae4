/*
 * Builds a table of ink counts in which each block's rows lie together, so AddShifted can walk a
 * block as one column; Sharpness then scores the profile those additions accumulate.
 */
#include "skew/skew_kernels.h"

#include <algorithm>

namespace vivi {
namespace skew {

void CountInkRow(const uint8_t* gray, int32_t width, int threshold, bool darkInk, uint16_t* ink,
                 int32_t blockStride, int32_t blocks) {
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t from = b * kBlockWidth;
        // At width 40 the third block covers only columns 32 to 39.
        const int32_t to = std::min(width, from + kBlockWidth);
        int count = 0;
        if (darkInk)
            for (int32_t x = from; x < to; ++x)
                count += gray[x] <= threshold;
        else
            for (int32_t x = from; x < to; ++x)
                count += gray[x] > threshold;
        ink[static_cast<size_t>(b) * static_cast<size_t>(blockStride)] =
            static_cast<uint16_t>(count);
    }
}

void AddShifted(const uint16_t* column, int32_t rows, int32_t shift, int32_t fraction,
                int32_t* profile) {
    int32_t* out = profile + shift;
    const int32_t stay = kShiftOne - fraction;
    for (int32_t y = 0; y < rows; ++y)
        out[y] += column[y] * stay;
    // A count of 10 with fraction 64 leaves 1920 and passes on 640. The last row then writes
    // profile[shift + rows], which must exist.
    if (fraction)
        for (int32_t y = 0; y < rows; ++y)
            out[y + 1] += column[y] * fraction;
}

double Sharpness(const int32_t* profile, int32_t length) {
    // Exact in 64 bits: a profile value is at most 16 x 256 x blocks x rows a bin.
    uint64_t sum = 0;
    // Concentrated ink scores higher: 0, 4, 0, 0 gives 32, but 0, 2, 2, 0 gives 8.
    for (int32_t r = 1; r < length; ++r) {
        const int64_t d = static_cast<int64_t>(profile[r]) - profile[r - 1];
        sum += static_cast<uint64_t>(d * d);
    }
    return static_cast<double>(sum);
}

}  // namespace skew
}  // namespace vivi
