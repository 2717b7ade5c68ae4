// AVX2 kernels of bilinear rotation for the interior run of a row: 8-bit gray and 24-bit colour,
// four destination pixels in the four double elements of a vector (bilinear_sse2.cpp has the
// two-element ones). Each element takes the plain kernel's operations in the plain kernel's order
// (multiplications and additions as written, no fused multiply-add, the same rounding and
// clamping), so the bytes are the same. In the interior all four neighbours lie inside the source
// and the source position is at least 0, so truncation is the floor. Pixels past the last group of
// four are left to the plain kernel.
#include "common/simd.h"
#include "rotate/bilinear_kernels.h"

#if VIVI_X86

#include <cstring>

namespace vivi {
namespace {

inline uint32_t Word(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Four words as the elements of a vector, inserted from registers.
VIVI_TARGET_AVX2_INLINE __m128i Elements(const uint32_t* w) {
    return _mm_setr_epi32(static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                          static_cast<int>(w[3]));
}

struct Positions {
    __m256d fx;
    __m256d fy;
    __m256d gx;
    __m256d gy;
    alignas(16) int32_t x0[4];
    alignas(16) int32_t y0[4];
};

// Source positions, their whole parts and weights for columns x .. x + 3.
VIVI_TARGET_AVX2_INLINE void Locate(const BilinearMapping& m, const BilinearRowTerms& row,
                                    int32_t x, Positions* p) {
    const __m256d dx =
        _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x - m.ncx), _mm_setr_epi32(0, 1, 2, 3)));
    const __m256d sx =
        _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(m.c), dx), _mm256_set1_pd(m.cx)),
                      _mm256_set1_pd(row.sdy));
    const __m256d sy = _mm256_add_pd(
        _mm256_add_pd(_mm256_set1_pd(row.cdy), _mm256_mul_pd(_mm256_set1_pd(m.s), dx)),
        _mm256_set1_pd(m.cy));
    const __m128i x0 = _mm256_cvttpd_epi32(sx);
    const __m128i y0 = _mm256_cvttpd_epi32(sy);
    _mm_store_si128(reinterpret_cast<__m128i*>(p->x0), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(p->y0), y0);
    const __m256d one = _mm256_set1_pd(1);
    p->fx = _mm256_sub_pd(sx, _mm256_cvtepi32_pd(x0));
    p->fy = _mm256_sub_pd(sy, _mm256_cvtepi32_pd(y0));
    p->gx = _mm256_sub_pd(one, p->fx);
    p->gy = _mm256_sub_pd(one, p->fy);
}

// Rounded half up and limited to 0..255, as 32-bit elements.
VIVI_TARGET_AVX2_INLINE __m128i Round(__m256d v) {
    const __m256d t = _mm256_add_pd(v, _mm256_set1_pd(0.5));
    return _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_max_pd(t, _mm256_setzero_pd()), _mm256_set1_pd(255)));
}

VIVI_TARGET_AVX2_INLINE __m256d Channel(__m128i words, int shift) {
    return _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(words, shift), _mm_set1_epi32(0xFF)));
}

VIVI_TARGET_AVX2 int32_t GrayInteriorAvx2(const BilinearMapping& mapping,
                                          const BilinearRowTerms& row, const RowMemory& source,
                                          uint8_t* destinationRow, ColumnSpan span) {
    const BilinearMapping m = mapping;
    const uint8_t* const top = source.Row(0);  // picture row y is lineBytes * y before it
    const ptrdiff_t lineBytes = source.lineBytes;
    int32_t x = span.first;
    for (; span.end - x >= 4; x += 4) {
        Positions p;
        Locate(m, row, x, &p);
        // Built from registers: stores of single words reloaded as one vector would stall.
        uint32_t upper[4];
        uint32_t lower[4];
        for (int i = 0; i < 4; ++i) {
            const uint8_t* at = top - p.y0[i] * lineBytes + p.x0[i];
            upper[i] = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
            at -= lineBytes;
            lower[i] = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
        }
        const __m128i u = Elements(upper);
        const __m128i l = Elements(lower);
        const __m256d a = Channel(u, 0);
        const __m256d b = Channel(u, 8);
        const __m256d c = Channel(l, 0);
        const __m256d d = Channel(l, 8);
        // ((d fy fx + b fx gy) + c fy gx) + a gy gx, left to right.
        const __m256d v =
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(d, p.fy), p.fx),
                                                      _mm256_mul_pd(_mm256_mul_pd(b, p.fx), p.gy)),
                                        _mm256_mul_pd(_mm256_mul_pd(c, p.fy), p.gx)),
                          _mm256_mul_pd(_mm256_mul_pd(a, p.gy), p.gx));
        const __m128i r = Round(v);
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(r, r), r);
        const int32_t word = _mm_cvtsi128_si32(bytes);
        std::memcpy(destinationRow + x, &word, 4);
    }
    return x;
}

VIVI_TARGET_AVX2 int32_t ColourInteriorAvx2(const BilinearMapping& mapping,
                                            const BilinearRowTerms& row, const RowMemory& source,
                                            uint8_t* destinationRow, ColumnSpan span) {
    const BilinearMapping m = mapping;
    const uint8_t* const top = source.Row(0);
    const ptrdiff_t lineBytes = source.lineBytes;
    int32_t x = span.first;
    for (; span.end - x >= 4; x += 4) {
        Positions p;
        Locate(m, row, x, &p);
        // Per element: the words holding the left neighbour's bytes (0..2) and the right one's
        // (1..3), above and below; no byte outside the two neighbours is read.
        uint32_t upperLeft[4];
        uint32_t upperRight[4];
        uint32_t lowerLeft[4];
        uint32_t lowerRight[4];
        for (int i = 0; i < 4; ++i) {
            const uint8_t* at = top - p.y0[i] * lineBytes + 3 * static_cast<ptrdiff_t>(p.x0[i]);
            upperLeft[i] = Word(at);
            upperRight[i] = Word(at + 2);
            at -= lineBytes;
            lowerLeft[i] = Word(at);
            lowerRight[i] = Word(at + 2);
        }
        const __m128i ul = Elements(upperLeft);
        const __m128i ur = Elements(upperRight);
        const __m128i ll = Elements(lowerLeft);
        const __m128i lr = Elements(lowerRight);
        __m128i pixel = _mm_setzero_si128();
        for (int i = 0; i < 3; ++i) {
            const __m256d a = Channel(ul, 8 * i);
            const __m256d b = Channel(ur, 8 * (i + 1));
            const __m256d c = Channel(ll, 8 * i);
            const __m256d d = Channel(lr, 8 * (i + 1));
            // (a gx + b fx) gy + (c gx + d fx) fy
            const __m256d v = _mm256_add_pd(
                _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(a, p.gx), _mm256_mul_pd(b, p.fx)), p.gy),
                _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(c, p.gx), _mm256_mul_pd(d, p.fx)), p.fy));
            pixel = _mm_or_si128(pixel, _mm_slli_epi32(Round(v), 8 * i));
        }
        alignas(16) uint32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), pixel);
        uint8_t* out = destinationRow + 3 * static_cast<ptrdiff_t>(x);
        // Four bytes for the first three pixels (the fourth is rewritten next), three for the
        // last, which may be followed by background.
        std::memcpy(out, &words[0], 4);
        std::memcpy(out + 3, &words[1], 4);
        std::memcpy(out + 6, &words[2], 4);
        std::memcpy(out + 9, &words[3], 3);
    }
    return x;
}

}  // namespace

extern const BilinearKernels kBilinearAvx2 = {GrayInteriorAvx2, ColourInteriorAvx2};

}  // namespace vivi

#endif  // VIVI_X86
