// AVX2 kernel of the supersampled rotations: four sample chains in the four double elements.
//
// Each step of a e is the plain sampler's step: the index of the running position by the
// truncation rule (v - 0.999 for negative v), the frame origin added, the limit to the source or
// the inside test, then the two additions that move the position on. The four source pixels are
// read as four words (a gather is slower here); elements that sample outside the source, and idle
// elements, take the background (or nothing) instead. Sums stay in 16-bit elements while they
// cannot exceed 65535 (n samples of 255 per element) and are widened before elements are added
// together.
#include "common/simd.h"
#include "supersample/supersample_kernels.h"

#if VIVI_X86

#include <cstring>

namespace vivi {
namespace supersample {
namespace {

// floor(t / d), d = n x n, for the total t of a whole pixel when n <= 4 (t <= 16 x 255), as
// t m / 2^20 with m = ceil(2^20 / d). With e = m d - 2^20 the product is t / d + t e / (d 2^20),
// which stays below the next whole number while t e < 2^20: e is 0 for n = 1, 2 and 4 and 5 for
// n = 3 (t <= 2295), so the quotient is exact, and t m < 2^32.
constexpr uint32_t kReciprocalShift = 20;
inline uint32_t ReciprocalOf(int n) {
    const uint32_t d = static_cast<uint32_t>(n * n);
    return ((uint32_t{1} << kReciprocalShift) + d - 1) / d;
}

// SampleIndex of four positions (truncation toward zero, of v - 0.999 when v < 0), as 32-bit.
// The blend picks v - 0.999 by v's sign bit, so -0.0 takes it too: its index is 0 either way.
VIVI_TARGET_AVX2_INLINE __m128i Index(__m256d v) {
    return _mm256_cvttpd_epi32(_mm256_blendv_pd(v, _mm256_sub_pd(v, _mm256_set1_pd(0.999)), v));
}

inline int Word(const uint8_t* p) {
    int word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

template <int kChannels, bool kEdge, int kN, bool kNarrow>
VIVI_TARGET_AVX2 void SampleGroupT(const SourceRows& source, const Group& group,
                                   uint32_t background, const GroupOutput& output) {
    const int n = kN ? kN : group.n;
    // Locals: the bytes written could alias the arguments as far as the compiler knows.
    const int groupRows = group.rows;
    const int32_t firstColumn = group.first;
    const int32_t endColumn = group.end;
    uint8_t* out[4] = {};
    for (int b = 0; b < groupRows && output.rowBytes; ++b)
        out[b] = output.rowBytes[b];
    uint32_t* const sums = output.sums;
    // A pixel is the 32-bit word ending with its last byte: gray at p - 3, colour at p - 1.
    constexpr int kBack = 4 - kChannels;
    const uint8_t* const base = source.top - kBack;
    const __m128i cx = _mm_set1_epi32(source.cx);
    const __m128i cy = _mm_set1_epi32(source.cy);
    const __m128i lastX = _mm_set1_epi32(source.width - 1);
    const __m128i lastY = _mm_set1_epi32(source.height - 1);
    const __m256i line = _mm256_set1_epi64x(static_cast<long long>(source.lineBytes));
    const __m128i line32 = _mm_set1_epi32(static_cast<int>(source.lineBytes));
    const __m256d dx = _mm256_set1_pd(group.dx);
    const __m256d dy = _mm256_set1_pd(group.dy);
    const uint32_t reciprocal = ReciprocalOf(n);
    const ptrdiff_t ahead = static_cast<ptrdiff_t>(64 * group.dx) * kChannels -
                            static_cast<ptrdiff_t>(64 * group.dy) * source.lineBytes;

    // Group rows of n <= 4 fill the four elements; a single row of larger n takes its sub-rows
    // four at a time.
    const bool whole = n <= 4;
    const int chains = whole ? groupRows * n : n;
    for (int first = 0; first < chains; first += 4) {
        alignas(32) double startX[4];
        alignas(32) double startY[4];
        alignas(32) double endX[4];
        alignas(32) double endY[4];
        alignas(16) int32_t active[4];
        for (int e = 0; e < 4; ++e) {
            const int chain = first + e < chains ? first + e : first;
            startX[e] = group.chainX[chain];
            startY[e] = group.chainY[chain];
            active[e] = first + e < chains ? -1 : 0;
        }
        __m256d sx = _mm256_load_pd(startX);
        __m256d sy = _mm256_load_pd(startY);
        const __m128i activeMask = _mm_load_si128(reinterpret_cast<const __m128i*>(active));
        // What elements outside the source take: the background placed where the pixel's bytes
        // would be read, and 0 in idle elements.
        const __m128i fill = _mm_and_si128(
            activeMask, _mm_set1_epi32(kEdge ? 0 : static_cast<int>(background << (8 * kBack))));

        for (int32_t k = firstColumn; k < endColumn; ++k) {
            __m256i colour = _mm256_setzero_si256();  // per e: B, G, R, 0 in 16 bits
            __m128i gray = _mm_setzero_si128();       // per e: 32 bits
            for (int i = 0; i < n; ++i) {
                __m128i ix = _mm_add_epi32(Index(sx), cx);
                __m128i iy = _mm_add_epi32(Index(sy), cy);
                sx = _mm256_add_pd(sx, dx);
                sy = _mm256_add_pd(sy, dy);
                __m128i mask = activeMask;
                if (kEdge) {
                    ix = _mm_min_epi32(_mm_max_epi32(ix, _mm_setzero_si128()), lastX);
                    iy = _mm_min_epi32(_mm_max_epi32(iy, _mm_setzero_si128()), lastY);
                } else {
                    // 0 <= i < extent as one unsigned test: min(i, extent - 1) == i.
                    const __m128i insideX = _mm_cmpeq_epi32(_mm_min_epu32(ix, lastX), ix);
                    const __m128i insideY = _mm_cmpeq_epi32(_mm_min_epu32(iy, lastY), iy);
                    mask = _mm_and_si128(mask, _mm_and_si128(insideX, insideY));
                }
                const __m128i column =
                    kChannels == 3 ? _mm_add_epi32(_mm_add_epi32(ix, ix), ix) : ix;
                // Elements not read take offset 0, the word of pixel (0, 0), and then the fill.
                // Offsets that fit 32 bits are formed in 32-bit elements, fewer operations than
                // widening every e first (an idle or outside e's product may wrap: it is
                // masked off).
                alignas(32) int64_t wide[4];
                alignas(16) int32_t narrow[4];
                if (kNarrow) {
                    _mm_store_si128(
                        reinterpret_cast<__m128i*>(narrow),
                        _mm_and_si128(mask, _mm_sub_epi32(column, _mm_mullo_epi32(iy, line32))));
                } else {
                    _mm256_store_si256(
                        reinterpret_cast<__m256i*>(wide),
                        _mm256_and_si256(
                            _mm256_cvtepi32_epi64(mask),
                            _mm256_sub_epi64(_mm256_cvtepi32_epi64(column),
                                             _mm256_mul_epi32(_mm256_cvtepi32_epi64(iy), line))));
                }
                ptrdiff_t at[4];
                for (int e = 0; e < 4; ++e)
                    at[e] = kNarrow ? narrow[e] : static_cast<ptrdiff_t>(wide[e]);
                if (i == 0) {
                    // A turned row crosses a source row every few pixels, so the lines it
                    // reads next are seldom cached: at each pixel's first sample, ask for the
                    // pixels about 64 samples on. (Addresses formed as integers: they may lie
                    // outside the source, which a prefetch ignores.)
                    for (int e = 0; e < 4; ++e) {
                        __builtin_prefetch(
                            reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) +
                                                          static_cast<uintptr_t>(at[e] + ahead)));
                    }
                }
                const __m128i words = _mm_setr_epi32(Word(base + at[0]), Word(base + at[1]),
                                                     Word(base + at[2]), Word(base + at[3]));
                const __m128i pixel = _mm_blendv_epi8(fill, words, mask);
                if (kN == 1) {
                    // One sample a pixel: the sample is the pixel, no sum and no division.
                    alignas(16) uint32_t values[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(values),
                                    _mm_srli_epi32(pixel, 8 * kBack));
                    for (int b = 0; b < groupRows; ++b) {
                        if (kChannels == 3) {
                            std::memcpy(out[b] + 3 * static_cast<ptrdiff_t>(k), &values[b], 4);
                        } else {
                            out[b][k] = static_cast<uint8_t>(values[b]);
                        }
                    }
                } else if (kChannels == 3) {
                    colour =
                        _mm256_add_epi16(colour, _mm256_cvtepu8_epi16(_mm_srli_epi32(pixel, 8)));
                } else {
                    gray = _mm_add_epi32(gray, _mm_srli_epi32(pixel, 24));
                }
            }
            if (kN == 1) continue;  // written above

            if (kChannels == 3) {
                const __m128i low = _mm256_castsi256_si128(colour);        // elements 0 and 1
                const __m128i high = _mm256_extracti128_si256(colour, 1);  // elements 2 and 3
                if (!whole) {
                    // Up to 4 x 256 x 255 per channel: widen before adding elements.
                    const __m256i wide =
                        _mm256_add_epi32(_mm256_cvtepu16_epi32(low), _mm256_cvtepu16_epi32(high));
                    const __m128i total = _mm_add_epi32(_mm256_castsi256_si128(wide),
                                                        _mm256_extracti128_si256(wide, 1));
                    uint32_t* sum = sums + 3 * static_cast<ptrdiff_t>(k);
                    __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(sum),
                                     _mm_add_epi32(previous, total));
                    continue;
                }
                // Whole pixels: at most 16 samples of 255, which 16 bits hold.
                __m128i totals[4] = {low, low, low, low};
                int rows = 0;
                if (n == 1) {
                    totals[0] = low;
                    totals[1] = _mm_srli_si128(low, 8);
                    totals[2] = high;
                    totals[3] = _mm_srli_si128(high, 8);
                    rows = groupRows;
                } else if (n == 2) {
                    totals[0] = _mm_add_epi16(low, _mm_srli_si128(low, 8));
                    totals[1] = _mm_add_epi16(high, _mm_srli_si128(high, 8));
                    rows = groupRows;
                } else {
                    const __m128i both = _mm_add_epi16(low, high);
                    totals[0] = _mm_add_epi16(both, _mm_srli_si128(both, 8));
                    rows = 1;
                }
                for (int b = 0; b < rows; ++b) {
                    const __m128i quotient = _mm_srli_epi32(
                        _mm_mullo_epi32(_mm_cvtepu16_epi32(totals[b]),
                                        _mm_set1_epi32(static_cast<int>(reciprocal))),
                        kReciprocalShift);
                    const __m128i bytes =
                        _mm_packus_epi16(_mm_packus_epi32(quotient, quotient), quotient);
                    const int32_t word = _mm_cvtsi128_si32(bytes);
                    // Four bytes: the fourth lands on the next pixel, which is written after.
                    std::memcpy(out[b] + 3 * static_cast<ptrdiff_t>(k), &word, 4);
                }
            } else {
                alignas(16) uint32_t values[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(values), gray);
                if (!whole) {
                    sums[k] += values[0] + values[1] + values[2] + values[3];
                } else if (n == 1) {
                    for (int b = 0; b < groupRows; ++b)
                        out[b][k] = static_cast<uint8_t>(values[b]);
                } else if (n == 2) {
                    out[0][k] = static_cast<uint8_t>(((values[0] + values[1]) * reciprocal) >>
                                                     kReciprocalShift);
                    if (groupRows > 1) {
                        out[1][k] = static_cast<uint8_t>(((values[2] + values[3]) * reciprocal) >>
                                                         kReciprocalShift);
                    }
                } else {
                    const uint32_t total = values[0] + values[1] + values[2] + values[3];
                    out[0][k] = static_cast<uint8_t>((total * reciprocal) >> kReciprocalShift);
                }
            }
        }
        _mm256_store_pd(endX, sx);
        _mm256_store_pd(endY, sy);
        for (int e = 0; e < 4 && first + e < chains; ++e) {
            group.chainX[first + e] = endX[e];
            group.chainY[first + e] = endY[e];
        }
    }
}

template <int kChannels, bool kEdge, bool kNarrow>
void SampleGroupN(const SourceRows& source, const Group& group, uint32_t background,
                  const GroupOutput& output) {
    switch (group.n) {
        case 1:
            return SampleGroupT<kChannels, kEdge, 1, kNarrow>(source, group, background, output);
        case 2:
            return SampleGroupT<kChannels, kEdge, 2, kNarrow>(source, group, background, output);
        case 4:
            return SampleGroupT<kChannels, kEdge, 4, kNarrow>(source, group, background, output);
        default:
            return SampleGroupT<kChannels, kEdge, 0, kNarrow>(source, group, background, output);
    }
}

template <int kChannels, bool kEdge>
void SampleGroupFor(const SourceRows& source, const Group& group, uint32_t background,
                    const GroupOutput& output) {
    if (source.narrow)
        return SampleGroupN<kChannels, kEdge, true>(source, group, background, output);
    return SampleGroupN<kChannels, kEdge, false>(source, group, background, output);
}

}  // namespace

void SampleGroupAvx2(const SourceRows& source, const Group& group, int channels, Outside outside,
                     uint32_t background, const GroupOutput& output) {
    const bool edge = outside == Outside::kNearestEdge;
    if (channels == 3) {
        if (edge) return SampleGroupFor<3, true>(source, group, background, output);
        return SampleGroupFor<3, false>(source, group, background, output);
    }
    if (edge) return SampleGroupFor<1, true>(source, group, background, output);
    return SampleGroupFor<1, false>(source, group, background, output);
}

extern const SupersampleKernels kSupersampleAvx2 = {{SampleGroupAvx2, 4}, {SampleGroupAvx2, 4}};

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_X86
