// SSE2 kernel of the supersampled rotations of gray images: two sample chains in the two double
// elements (see supersample_avx2.cpp for four). The positions, their truncation and the additions
// that move them on are vector operations, e by e the plain sampler's; limiting, the inside test,
// the read and the sums are done per e in scalar code.
#include "common/simd.h"
#include "supersample/supersample_kernels.h"

#if VIVI_X86

#include <algorithm>

#include "common/row_divisor.h"

namespace vivi {
namespace supersample {
namespace {

// Chains run in pairs, each pair crossing all columns before the next starts. For n = 1 a pair is
// up to two destination rows, for n = 2 the two sub-rows of one row, and for larger n two of the
// sub-rows whose samples collect in sums.
template <int kChannels, bool kEdge>
VIVI_TARGET_SSE2 void SampleGroupOf(const SourceRows& source, const Group& group,
                                    uint32_t background, const GroupOutput& output) {
    const int n = group.n;
    const int groupRows = group.rows;
    const int32_t firstColumn = group.first;
    const int32_t endColumn = group.end;
    // Entries stay null where no row buffer is given; only the whole-pixel branches below write
    // through them.
    uint8_t* out[2] = {};
    for (int b = 0; b < groupRows && b < 2 && output.rowBytes; ++b)
        out[b] = output.rowBytes[b];
    uint32_t* const sums = output.sums;
    const uint8_t* const top = source.top;
    const ptrdiff_t lineBytes = source.lineBytes;
    const int32_t width = source.width;
    const int32_t height = source.height;
    const __m128d dx = _mm_set1_pd(group.dx);
    const __m128d dy = _mm_set1_pd(group.dy);
    // The comparison mask keeps 0.999 for negative elements and 0.0 for the rest, so no branch is
    // needed: -0.5 becomes -1.499 and truncates to -1, while 2.7 stays 2.7 and gives 2.
    const __m128d adjust = _mm_set1_pd(0.999);
    const __m128d zero = _mm_setzero_pd();
    uint32_t fill[3];
    for (int ch = 0; ch < kChannels; ++ch)
        fill[ch] = background >> (8 * ch) & 0xFF;
    const RowDivisor divide(static_cast<uint32_t>(n * n));

    const bool whole = WholePixels(n, 2);
    const int chains = whole ? groupRows * n : n;
    for (int first = 0; first < chains; first += 2) {
        // An odd chain count leaves one chain for the last pass: with n = 3, first = 2 gives used
        // = 1, and both elements load chain 2. The copy keeps the vector filled but is neither
        // summed nor stored back.
        const int used = std::min(2, chains - first);
        __m128d sx = _mm_setr_pd(group.chainX[first], group.chainX[first + used - 1]);
        __m128d sy = _mm_setr_pd(group.chainY[first], group.chainY[first + used - 1]);
        for (int32_t k = firstColumn; k < endColumn; ++k) {
            uint32_t total[2][3] = {};
            for (int i = 0; i < n; ++i) {
                // SampleIndex of both elements: truncation of v - 0.999 for negative v.
                const __m128i ix =
                    _mm_cvttpd_epi32(_mm_sub_pd(sx, _mm_and_pd(_mm_cmplt_pd(sx, zero), adjust)));
                const __m128i iy =
                    _mm_cvttpd_epi32(_mm_sub_pd(sy, _mm_and_pd(_mm_cmplt_pd(sy, zero), adjust)));
                // Moved on before the inside test, so a sample that takes the background still
                // advances its chain. Replacing the repeated additions with a product would round
                // differently and could change the chosen pixels.
                sx = _mm_add_pd(sx, dx);
                sy = _mm_add_pd(sy, dy);
                alignas(16) int32_t xs[4];
                alignas(16) int32_t ys[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(xs), ix);
                _mm_store_si128(reinterpret_cast<__m128i*>(ys), iy);
                for (int e = 0; e < used; ++e) {
                    int32_t x = xs[e] + source.cx;
                    int32_t y = ys[e] + source.cy;
                    if (kEdge) {
                        x = std::min(std::max(x, 0), width - 1);
                        y = std::min(std::max(y, 0), height - 1);
                    } else if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(width) ||
                               static_cast<uint32_t>(y) >= static_cast<uint32_t>(height)) {
                        // A negative index becomes a huge unsigned value, so one comparison per
                        // axis rejects both sides. The background is added per sample, which
                        // blends border pixels in proportion.
                        for (int ch = 0; ch < kChannels; ++ch)
                            total[e][ch] += fill[ch];
                        continue;
                    }
                    // Rows are stored bottom first, so going down the picture means going back in
                    // memory.
                    const uint8_t* pixel =
                        top - y * lineBytes + static_cast<ptrdiff_t>(x) * kChannels;
                    for (int ch = 0; ch < kChannels; ++ch)
                        total[e][ch] += pixel[ch];
                }
            }
            // Each pair adds its share, so sums must be zero before the first one. With a single
            // chain in use total[1] is still zero and adds nothing.
            if (!whole) {
                for (int ch = 0; ch < kChannels; ++ch)
                    sums[kChannels * static_cast<ptrdiff_t>(k) + ch] += total[0][ch] + total[1][ch];
            } else if (n == 1) {
                // Here each element is a separate destination row, so the totals are not combined.
                for (int e = 0; e < used; ++e) {
                    for (int ch = 0; ch < kChannels; ++ch)
                        out[e][kChannels * static_cast<ptrdiff_t>(k) + ch] =
                            static_cast<uint8_t>(total[e][ch]);
                }
            } else {
                // Only n = 2 gets here: both elements belong to row 0, and their four samples (at
                // most 1020) are divided by 4.
                for (int ch = 0; ch < kChannels; ++ch)
                    out[0][kChannels * static_cast<ptrdiff_t>(k) + ch] =
                        static_cast<uint8_t>(divide(total[0][ch] + total[1][ch]));
            }
        }
        alignas(16) double endX[2];
        alignas(16) double endY[2];
        _mm_store_pd(endX, sx);
        _mm_store_pd(endY, sy);
        // Stops at used, since a lone last chain has no neighbour slot in the group to write to.
        for (int e = 0; e < used; ++e) {
            group.chainX[first + e] = endX[e];
            group.chainY[first + e] = endY[e];
        }
    }
}

}  // namespace

// The channel count is ignored: pixels are always read as one byte.
void SampleGroupSse2(const SourceRows& source, const Group& group, int, Outside outside,
                     uint32_t background, const GroupOutput& output) {
    if (outside == Outside::kNearestEdge)
        return SampleGroupOf<1, true>(source, group, background, output);
    return SampleGroupOf<1, false>(source, group, background, output);
}

// The chain count beside each kernel must match what it runs, as group sizes follow from it;
// colour therefore pairs the plain kernel with 1.
extern const SupersampleKernels kSupersampleSse2 = {{SampleGroupSse2, 2}, {SampleGroupPlain, 1}};

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_X86
