// The in-place bitwise kernels under AVX2: 64 bytes a step (two vectors), then single vectors,
// then the plain tail. Every step starts a multiple of four bytes from the row's start, so the
// XOR pattern keeps its phase; the next rows are fetched ahead a step at a time (RowHints).
#include "pixel/logic_kernels.h"

#if VIVI_X86

namespace vivi {
namespace {

VIVI_TARGET_AVX2 void XorAvx2(uint8_t* row, uint32_t pattern, size_t count, const RowHints& next) {
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(pattern));
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        PrefetchAhead(next, i);
        __m256i* p = reinterpret_cast<__m256i*>(row + i);
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(p), mask);
        const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(p + 1), mask);
        _mm256_storeu_si256(p, a);
        _mm256_storeu_si256(p + 1, b);
    }
    for (; i + 32 <= count; i += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(row + i);
        _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), mask));
    }
    XorPatternFrom(row, pattern, i, count);
}

template <int kMode>
VIVI_TARGET_AVX2_INLINE __m256i Op256(__m256i a, __m256i b) {
    if (kMode == 0) return _mm256_and_si256(a, b);
    if (kMode == 1) return _mm256_or_si256(a, b);
    return _mm256_xor_si256(a, b);
}

template <int kMode>
VIVI_TARGET_AVX2 void CombineAvx2(uint8_t* destination, const uint8_t* source, size_t count,
                                  const RowHints& next) {
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        PrefetchAhead(next, i);
        __m256i* d = reinterpret_cast<__m256i*>(destination + i);
        const __m256i* s = reinterpret_cast<const __m256i*>(source + i);
        const __m256i a = Op256<kMode>(_mm256_loadu_si256(d), _mm256_loadu_si256(s));
        const __m256i b = Op256<kMode>(_mm256_loadu_si256(d + 1), _mm256_loadu_si256(s + 1));
        _mm256_storeu_si256(d, a);
        _mm256_storeu_si256(d + 1, b);
    }
    for (; i + 32 <= count; i += 32) {
        __m256i* d = reinterpret_cast<__m256i*>(destination + i);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        _mm256_storeu_si256(d, Op256<kMode>(_mm256_loadu_si256(d), s));
    }
    CombineFrom(kMode, destination, source, i, count);
}

}  // namespace

LogicKernels LogicKernelsAvx2() {
    return LogicKernels{XorAvx2, {CombineAvx2<0>, CombineAvx2<1>, CombineAvx2<2>}};
}

}  // namespace vivi

#endif  // VIVI_X86
