// The in-place bitwise kernels under SSE2: 64 bytes a step (four vectors), then single vectors,
// then the plain tail. Every step starts a multiple of four bytes from the row's start, so the
// XOR pattern keeps its phase; the next rows are fetched ahead a step at a time (RowHints).
#include "pixel/logic_kernels.h"

#if VIVI_X86

namespace vivi {
namespace {

// The 64 bytes at offset i of the next rows, when there are next rows.
VIVI_TARGET_SSE2_INLINE void PrefetchAhead(const RowHints& next, size_t i) {
    if (next.first) _mm_prefetch(reinterpret_cast<const char*>(next.first + i), _MM_HINT_T0);
    if (next.second) _mm_prefetch(reinterpret_cast<const char*>(next.second + i), _MM_HINT_T0);
}

VIVI_TARGET_SSE2 void XorSse2(uint8_t* row, uint32_t pattern, size_t count, const RowHints& next) {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(pattern));
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        PrefetchAhead(next, i);
        __m128i* p = reinterpret_cast<__m128i*>(row + i);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(p + k, _mm_xor_si128(_mm_loadu_si128(p + k), mask));
    }
    for (; i + 16 <= count; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(row + i);
        _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), mask));
    }
    XorPatternFrom(row, pattern, i, count);
}

template <int kMode>
VIVI_TARGET_SSE2_INLINE __m128i Op128(__m128i a, __m128i b) {
    if (kMode == 0) return _mm_and_si128(a, b);
    if (kMode == 1) return _mm_or_si128(a, b);
    return _mm_xor_si128(a, b);
}

template <int kMode>
VIVI_TARGET_SSE2 void CombineSse2(uint8_t* destination, const uint8_t* source, size_t count,
                                  const RowHints& next) {
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        PrefetchAhead(next, i);
        __m128i* d = reinterpret_cast<__m128i*>(destination + i);
        const __m128i* s = reinterpret_cast<const __m128i*>(source + i);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(d + k, Op128<kMode>(_mm_loadu_si128(d + k), _mm_loadu_si128(s + k)));
    }
    for (; i + 16 <= count; i += 16) {
        __m128i* d = reinterpret_cast<__m128i*>(destination + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(d, Op128<kMode>(_mm_loadu_si128(d), s));
    }
    CombineFrom(kMode, destination, source, i, count);
}

}  // namespace

LogicKernels LogicKernelsSse2() {
    return LogicKernels{XorSse2, {CombineSse2<0>, CombineSse2<1>, CombineSse2<2>}};
}

}  // namespace vivi

#endif  // VIVI_X86
