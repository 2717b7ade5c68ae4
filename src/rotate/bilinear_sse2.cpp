// SSE2 kernels of bilinear rotation for the interior run of a row: 8-bit gray and 24-bit colour,
// two destination pixels in the two double elements of a vector, each with the plain kernel's
// operations in its order (see bilinear_avx2.cpp, the four-element form). A last odd pixel is left
// to the plain kernel.
#include "common/simd.h"
#include "rotate/bilinear_kernels.h"

#if VIVI_X86

#include <cstring>

namespace vivi {
namespace {

struct PairWeights {
    __m128d fx;
    __m128d fy;
    __m128d gx;
    __m128d gy;
};

// Positions of columns x and x + 1, their weights, and the top-left neighbour of each.
VIVI_TARGET_SSE2_INLINE PairWeights LocatePair(const BilinearMapping& m,
                                               const BilinearRowTerms& row, const RowMemory& source,
                                               int bytes, int32_t x, const uint8_t* at[2]) {
    const __m128d dx = _mm_cvtepi32_pd(_mm_setr_epi32(x - m.ncx, x + 1 - m.ncx, 0, 0));
    const __m128d sx = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(m.c), dx), _mm_set1_pd(m.cx)),
                                  _mm_set1_pd(row.sdy));
    const __m128d sy = _mm_add_pd(
        _mm_add_pd(_mm_set1_pd(row.cdy), _mm_mul_pd(_mm_set1_pd(m.s), dx)), _mm_set1_pd(m.cy));
    const __m128i x0 = _mm_cvttpd_epi32(sx);
    const __m128i y0 = _mm_cvttpd_epi32(sy);
    const uint8_t* const top = source.Row(0);  // picture row y is lineBytes * y before it
    alignas(16) int32_t xs[4];
    alignas(16) int32_t ys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), y0);
    for (int i = 0; i < 2; ++i)
        at[i] = top - ys[i] * source.lineBytes + static_cast<ptrdiff_t>(xs[i]) * bytes;
    PairWeights w;
    const __m128d one = _mm_set1_pd(1);
    w.fx = _mm_sub_pd(sx, _mm_cvtepi32_pd(x0));
    w.fy = _mm_sub_pd(sy, _mm_cvtepi32_pd(y0));
    w.gx = _mm_sub_pd(one, w.fx);
    w.gy = _mm_sub_pd(one, w.fy);
    return w;
}

// Byte shift / 8 of two words, as doubles.
VIVI_TARGET_SSE2_INLINE __m128d Channel(__m128i words, int shift) {
    return _mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(words, shift), _mm_set1_epi32(0xFF)));
}

// Two words as the low elements of a vector, inserted from registers (stores of single words
// reloaded as one vector would stall).
VIVI_TARGET_SSE2_INLINE __m128i Pair(uint32_t first, uint32_t second) {
    return _mm_setr_epi32(static_cast<int>(first), static_cast<int>(second), 0, 0);
}

// Rounded half up and limited to 0..255: the two results in the low 32-bit elements.
VIVI_TARGET_SSE2_INLINE __m128i Round(__m128d v) {
    const __m128d t = _mm_add_pd(v, _mm_set1_pd(0.5));
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(t, _mm_setzero_pd()), _mm_set1_pd(255)));
}

inline uint32_t Word(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

VIVI_TARGET_SSE2 int32_t GrayInteriorSse2(const BilinearMapping& mapping,
                                          const BilinearRowTerms& row, const RowMemory& sourceRows,
                                          uint8_t* destinationRow, ColumnSpan span) {
    // Local copies: the bytes written could alias the arguments as far as the compiler knows.
    const BilinearMapping m = mapping;
    const RowMemory source = sourceRows;
    int32_t x = span.first;
    for (; span.end - x >= 2; x += 2) {
        const uint8_t* at[2];
        const PairWeights w = LocatePair(m, row, source, 1, x, at);
        const auto left = [&](const uint8_t* p) {
            return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
        };
        const __m128i upper = Pair(left(at[0]), left(at[1]));
        const __m128i lower = Pair(left(at[0] - source.lineBytes), left(at[1] - source.lineBytes));
        const __m128d a = Channel(upper, 0);
        const __m128d b = Channel(upper, 8);
        const __m128d c = Channel(lower, 0);
        const __m128d d = Channel(lower, 8);
        // ((d fy fx + b fx gy) + c fy gx) + a gy gx, left to right.
        const __m128d v = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(d, w.fy), w.fx),
                                                           _mm_mul_pd(_mm_mul_pd(b, w.fx), w.gy)),
                                                _mm_mul_pd(_mm_mul_pd(c, w.fy), w.gx)),
                                     _mm_mul_pd(_mm_mul_pd(a, w.gy), w.gx));
        const __m128i r = Round(v);
        destinationRow[x] = static_cast<uint8_t>(_mm_cvtsi128_si32(r));
        destinationRow[x + 1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(r, 4)));
    }
    return x;
}

VIVI_TARGET_SSE2 int32_t ColourInteriorSse2(const BilinearMapping& mapping,
                                            const BilinearRowTerms& row,
                                            const RowMemory& sourceRows, uint8_t* destinationRow,
                                            ColumnSpan span) {
    const BilinearMapping m = mapping;
    const RowMemory source = sourceRows;
    int32_t x = span.first;
    for (; span.end - x >= 2; x += 2) {
        const uint8_t* at[2];
        const PairWeights w = LocatePair(m, row, source, 3, x, at);
        const uint8_t* lower[2] = {at[0] - source.lineBytes, at[1] - source.lineBytes};
        const __m128i upperLeft = Pair(Word(at[0]), Word(at[1]));
        const __m128i upperRight = Pair(Word(at[0] + 2), Word(at[1] + 2));
        const __m128i lowerLeft = Pair(Word(lower[0]), Word(lower[1]));
        const __m128i lowerRight = Pair(Word(lower[0] + 2), Word(lower[1] + 2));
        uint8_t* out = destinationRow + 3 * static_cast<ptrdiff_t>(x);
        for (int i = 0; i < 3; ++i) {
            const __m128d a = Channel(upperLeft, 8 * i);
            const __m128d b = Channel(upperRight, 8 * (i + 1));
            const __m128d c = Channel(lowerLeft, 8 * i);
            const __m128d d = Channel(lowerRight, 8 * (i + 1));
            // (a gx + b fx) gy + (c gx + d fx) fy
            const __m128d v =
                _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(a, w.gx), _mm_mul_pd(b, w.fx)), w.gy),
                           _mm_mul_pd(_mm_add_pd(_mm_mul_pd(c, w.gx), _mm_mul_pd(d, w.fx)), w.fy));
            const __m128i r = Round(v);
            out[i] = static_cast<uint8_t>(_mm_cvtsi128_si32(r));
            out[3 + i] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(r, 4)));
        }
    }
    return x;
}

}  // namespace

extern const BilinearKernels kBilinearSse2 = {GrayInteriorSse2, ColourInteriorSse2};

}  // namespace vivi

#endif  // VIVI_X86
