// The in-place bitwise kernels under AVX2: the plain form up to the row's first 32-byte boundary,
// then 64 bytes a step (two vectors), then single vectors, then the plain tail. Every step
// starts a multiple of four bytes from the row's start, so the XOR pattern keeps its phase; the
// next rows are fetched ahead a step at a time (RowHints).
#include <algorithm>

#include "pixel/logic_kernels.h"

#if VIVI_X86

namespace vivi {
namespace {

// The bytes before the first 32-byte boundary of a row that starts on four bytes (the store's
// rows do), so that no vector step loads or stores across a cache line (which halves the speed
// on rows in the cache); 0 for a row that does not, which then keeps the four-byte phase from
// its start.
size_t HeadBytes(const uint8_t* row, size_t count) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(row);
    if (address & 3) return 0;
    return std::min(count, static_cast<size_t>((32 - (address & 31)) & 31));
}

VIVI_TARGET_AVX2 void XorAvx2(uint8_t* row, uint32_t pattern, size_t count, const RowHints& hints) {
    const RowHints next = hints;  // a copy that no store can change, kept in registers
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(pattern));
    size_t i = HeadBytes(row, count);
    XorPatternFrom(row, pattern, 0, i);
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
                                  const RowHints& hints) {
    const RowHints next = hints;
    size_t i = HeadBytes(destination, count);
    CombineFrom(kMode, destination, source, 0, i);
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
