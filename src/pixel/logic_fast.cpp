// The wide bitwise kernels: 64 bytes a step under AVX2, 16 under SSE2, then the tail a 32-bit
// word and a byte at a time like the plain kernels. Bitwise operations on bytes do not depend on
// how many bytes a load takes, so every path gives the same bytes; the only care needed is that
// the XOR pattern keeps its phase, which it does because every wide step starts a multiple of
// four bytes from the row's start.
//
// The operations visit picture rows from the top, and rows are stored bottom row first, so each
// row lies one line below the previous one in memory. The hardware prefetchers do not follow
// that jump back and a large image then goes at half speed; the wide loops therefore prefetch
// the next row (the `next` hint) as they go through this one.
#include "pixel/logic_fast.h"

#include "pixel/logic_kernels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VIVI_PIXEL_X86 1
#endif

namespace vivi {
namespace {

using vivi_common::CpuPath;

template <int kMode>
inline uint32_t Op(uint32_t a, uint32_t b) {
    if (kMode == 0) return a & b;
    if (kMode == 1) return a | b;
    return a ^ b;
}

// From byte `from` (a multiple of 4) to count: words, then single bytes.
void XorTail(uint8_t* row, uint32_t pattern, size_t from, size_t count) {
    size_t i = from;
    for (; i + 4 <= count; i += 4)
        StoreWord(row + i, LoadWord(row + i) ^ pattern);
    for (; i < count; ++i)
        row[i] = static_cast<uint8_t>(row[i] ^ (pattern >> (8 * (i & 3))));
}

template <int kMode>
void CombineTail(uint8_t* destination, const uint8_t* source, size_t from, size_t count) {
    size_t i = from;
    for (; i + 4 <= count; i += 4)
        StoreWord(destination + i, Op<kMode>(LoadWord(destination + i), LoadWord(source + i)));
    for (; i < count; ++i)
        destination[i] = static_cast<uint8_t>(Op<kMode>(destination[i], source[i]));
}

#if VIVI_PIXEL_X86

// The 64 bytes at offset i of the next rows, when there are next rows.
__attribute__((target("sse2"))) inline void PrefetchAhead(const RowHints& next, size_t i) {
    if (next.first) _mm_prefetch(reinterpret_cast<const char*>(next.first + i), _MM_HINT_T0);
    if (next.second) _mm_prefetch(reinterpret_cast<const char*>(next.second + i), _MM_HINT_T0);
}

__attribute__((target("sse2"))) void XorSse2(uint8_t* row, uint32_t pattern, size_t count,
                                             const RowHints& next) {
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
    XorTail(row, pattern, i, count);
}

__attribute__((target("avx2"))) void XorAvx2(uint8_t* row, uint32_t pattern, size_t count,
                                             const RowHints& next) {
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
    XorTail(row, pattern, i, count);
}

template <int kMode>
__attribute__((target("sse2"))) inline __m128i Op128(__m128i a, __m128i b) {
    if (kMode == 0) return _mm_and_si128(a, b);
    if (kMode == 1) return _mm_or_si128(a, b);
    return _mm_xor_si128(a, b);
}

template <int kMode>
__attribute__((target("avx2"))) inline __m256i Op256(__m256i a, __m256i b) {
    if (kMode == 0) return _mm256_and_si256(a, b);
    if (kMode == 1) return _mm256_or_si256(a, b);
    return _mm256_xor_si256(a, b);
}

template <int kMode>
__attribute__((target("sse2"))) void CombineSse2(uint8_t* destination, const uint8_t* source,
                                                 size_t count, const RowHints& next) {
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
    CombineTail<kMode>(destination, source, i, count);
}

template <int kMode>
__attribute__((target("avx2"))) void CombineAvx2(uint8_t* destination, const uint8_t* source,
                                                 size_t count, const RowHints& next) {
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
    CombineTail<kMode>(destination, source, i, count);
}

#endif  // VIVI_PIXEL_X86

template <int kMode>
void Combine(CpuPath path, uint8_t* destination, const uint8_t* source, size_t count,
             const RowHints& next) {
#if VIVI_PIXEL_X86
    if (path == CpuPath::kAvx2) return CombineAvx2<kMode>(destination, source, count, next);
    if (path == CpuPath::kSse2) return CombineSse2<kMode>(destination, source, count, next);
#else
    (void)path;
    (void)next;
#endif
    CombineTail<kMode>(destination, source, 0, count);
}

}  // namespace

RowPixelBytes PixelBytesOf(int width, int storedBits) {
    const uint64_t bits = static_cast<uint64_t>(width > 0 ? width : 0) * storedBits;
    const unsigned spare = static_cast<unsigned>(bits % 8);
    return RowPixelBytes{static_cast<size_t>(bits / 8),
                         static_cast<uint8_t>(spare ? 0xFF00u >> spare : 0)};
}

void XorRowPattern(CpuPath path, uint8_t* row, uint32_t pattern, size_t count,
                   const RowHints& next) {
#if VIVI_PIXEL_X86
    if (path == CpuPath::kAvx2) return XorAvx2(row, pattern, count, next);
    if (path == CpuPath::kSse2) return XorSse2(row, pattern, count, next);
#else
    (void)path;
    (void)next;
#endif
    XorTail(row, pattern, 0, count);
}

void CombineRowWide(CpuPath path, int mode, uint8_t* destination, const uint8_t* source,
                    size_t count, const RowHints& next) {
    switch (mode) {
        case 0:
            return Combine<0>(path, destination, source, count, next);
        case 1:
            return Combine<1>(path, destination, source, count, next);
        case 2:
            return Combine<2>(path, destination, source, count, next);
        default:
            return;
    }
}

}  // namespace vivi
