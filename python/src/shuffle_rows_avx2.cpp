// The row shuffles with byte shuffles of 16-byte blocks: each step loads 16 bytes, shuffles the
// whole pixels among them and stores 16 bytes, of which the whole pixels count (15 for 3-byte
// pixels, 12 for 6-byte ones); the next step overwrites the rest. The last pixels, where a
// 16-byte load or store would pass the row's end, go through the plain loop's arithmetic.
#include "shuffle_rows.h"

#include "common/simd.h"

#if VIVI_X86

namespace riduviz {
namespace {

// Shuffles the pixels of a row with mask, step bytes (whole pixels) a block of 16, two blocks
// at a time where there is room; returns the pixels done.
VIVI_TARGET_AVX2_INLINE size_t ShuffleBlocks(const uint8_t* src, uint8_t* dst, size_t bytes,
                                             size_t step, __m128i mask) {
    size_t at = 0;
    while (at + step + 16 <= bytes) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at + step));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), _mm_shuffle_epi8(a, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at + step), _mm_shuffle_epi8(b, mask));
        at += 2 * step;
    }
    while (at + 16 <= bytes) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), _mm_shuffle_epi8(a, mask));
        at += step;
    }
    return at;
}

VIVI_TARGET_AVX2 void Swap3Avx2(const uint8_t* src, uint8_t* dst, size_t width) {
    const __m128i mask = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const size_t done = ShuffleBlocks(src, dst, width * 3, 15, mask) / 3;
    PlainShuffles().swap3(src + done * 3, dst + done * 3, width - done);
}

// 32-byte blocks of whole 4-byte pixels: both 128-bit lanes take the same mask.
VIVI_TARGET_AVX2 void Swap4Avx2(const uint8_t* src, uint8_t* dst, size_t width) {
    const __m256i mask = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2,
                                          1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), _mm256_shuffle_epi8(a, mask));
    }
    PlainShuffles().swap4(src + 4 * x, dst + 4 * x, width - x);
}

VIVI_TARGET_AVX2 void Reverse6Avx2(const uint8_t* src, uint8_t* dst, size_t width) {
    const __m128i mask = _mm_setr_epi8(5, 4, 3, 2, 1, 0, 11, 10, 9, 8, 7, 6, 12, 13, 14, 15);
    const size_t done = ShuffleBlocks(src, dst, width * 6, 12, mask) / 6;
    PlainShuffles().reverse6(src + done * 6, dst + done * 6, width - done);
}

VIVI_TARGET_AVX2 void PairsAvx2(const uint8_t* src, uint8_t* dst, size_t width) {
    const __m256i mask = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * x), _mm256_shuffle_epi8(a, mask));
    }
    PlainShuffles().pairs(src + 2 * x, dst + 2 * x, width - x);
}

}  // namespace

const ShuffleKernels* Avx2Shuffles() {
    static const ShuffleKernels kernels{&Swap3Avx2, &Swap4Avx2, &Reverse6Avx2, &PairsAvx2};
    return &kernels;
}

}  // namespace riduviz

#else

namespace riduviz {
const ShuffleKernels* Avx2Shuffles() {
    return nullptr;
}
}  // namespace riduviz

#endif  // VIVI_X86
