// SSE2 kernels of bilinear rotation for the interior run of a row: 8-bit gray and 24-bit colour,
// two destination pixels in the two double lanes, each lane with the plain kernel's operations in
// its order (see bilinear_avx2.cpp, the four-lane form). A last odd pixel is left to the plain
// kernel.
#include "rotate/bilinear_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstring>

#define VIVI_SSE2 __attribute__((target("sse2")))

namespace vivi {
namespace {

// The neighbours' bytes of two pixels, as 32-bit words per lane: for gray, left | right << 8;
// for colour, the left neighbour's bytes in 0..2 (left words) and the right one's in 8..31
// (right words).
struct Neighbours {
    alignas(16) uint32_t upperLeft[4];
    alignas(16) uint32_t upperRight[4];
    alignas(16) uint32_t lowerLeft[4];
    alignas(16) uint32_t lowerRight[4];
};

struct PairWeights {
    __m128d fx;
    __m128d fy;
    __m128d gx;
    __m128d gy;
};

// Positions of columns x and x + 1, their weights, and the top-left neighbour of each.
VIVI_SSE2 inline PairWeights LocatePair(const BilinearMapping& m, const BilinearRowTerms& row,
                                        const RowMemory& source, int bytes, int32_t x,
                                        const uint8_t* at[2]) {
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
    for (int lane = 0; lane < 2; ++lane)
        at[lane] = top - ys[lane] * source.lineBytes + static_cast<ptrdiff_t>(xs[lane]) * bytes;
    PairWeights w;
    const __m128d one = _mm_set1_pd(1);
    w.fx = _mm_sub_pd(sx, _mm_cvtepi32_pd(x0));
    w.fy = _mm_sub_pd(sy, _mm_cvtepi32_pd(y0));
    w.gx = _mm_sub_pd(one, w.fx);
    w.gy = _mm_sub_pd(one, w.fy);
    return w;
}

VIVI_SSE2 inline __m128d Channel(const uint32_t* words, int shift) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(words));
    return _mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, shift), _mm_set1_epi32(0xFF)));
}

// Rounded half up and limited to 0..255: the two results in the low 32-bit lanes.
VIVI_SSE2 inline __m128i Round(__m128d v) {
    const __m128d t = _mm_add_pd(v, _mm_set1_pd(0.5));
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(t, _mm_setzero_pd()), _mm_set1_pd(255)));
}

inline uint32_t Word(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

VIVI_SSE2 int32_t GrayInterior(const BilinearMapping& mapping, const BilinearRowTerms& row,
                               const RowMemory& source, uint8_t* destinationRow, ColumnSpan span) {
    const BilinearMapping m = mapping;
    int32_t x = span.first;
    for (; span.end - x >= 2; x += 2) {
        const uint8_t* at[2];
        const PairWeights w = LocatePair(m, row, source, 1, x, at);
        Neighbours n;
        for (int lane = 0; lane < 2; ++lane) {
            n.upperLeft[lane] = at[lane][0] | static_cast<uint32_t>(at[lane][1]) << 8;
            n.lowerLeft[lane] = at[lane][-source.lineBytes] |
                                static_cast<uint32_t>(at[lane][1 - source.lineBytes]) << 8;
        }
        const __m128d a = Channel(n.upperLeft, 0);
        const __m128d b = Channel(n.upperLeft, 8);
        const __m128d c = Channel(n.lowerLeft, 0);
        const __m128d d = Channel(n.lowerLeft, 8);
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

VIVI_SSE2 int32_t ColourInterior(const BilinearMapping& mapping, const BilinearRowTerms& row,
                                 const RowMemory& source, uint8_t* destinationRow,
                                 ColumnSpan span) {
    const BilinearMapping m = mapping;
    int32_t x = span.first;
    for (; span.end - x >= 2; x += 2) {
        const uint8_t* at[2];
        const PairWeights w = LocatePair(m, row, source, 3, x, at);
        Neighbours n;
        for (int lane = 0; lane < 2; ++lane) {
            const uint8_t* lower = at[lane] - source.lineBytes;
            n.upperLeft[lane] = Word(at[lane]);
            n.upperRight[lane] = Word(at[lane] + 2);
            n.lowerLeft[lane] = Word(lower);
            n.lowerRight[lane] = Word(lower + 2);
        }
        uint8_t* out = destinationRow + 3 * static_cast<ptrdiff_t>(x);
        for (int i = 0; i < 3; ++i) {
            const __m128d a = Channel(n.upperLeft, 8 * i);
            const __m128d b = Channel(n.upperRight, 8 * (i + 1));
            const __m128d c = Channel(n.lowerLeft, 8 * i);
            const __m128d d = Channel(n.lowerRight, 8 * (i + 1));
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

BilinearInterior BilinearInteriorSse2(int bytesPerPixel) {
    if (bytesPerPixel == 1) return GrayInterior;
    if (bytesPerPixel == 3) return ColourInterior;
    return nullptr;
}

}  // namespace vivi

#else

namespace vivi {

BilinearInterior BilinearInteriorSse2(int) {
    return nullptr;
}

}  // namespace vivi

#endif
