// The mirrors' kernels under AVX2: row reversal 32 bytes at a time (a byte shuffle within each
// 128-bit half, then the halves exchanged; a 32-bit permutation for 4-byte pixels), 24-bit
// pixels five to a 16-byte shuffle, and the row exchange of the vertical mirror. The gray
// quarter turn keeps its SSE2 transpose.
#include "orthogonal/orthogonal_kernels.h"

#if VIVI_X86

namespace vivi {
namespace {

// Pixels of kBytes (1, 2 or 4) reversed 32 bytes at a time.
template <size_t kBytes>
VIVI_TARGET_AVX2 void ReverseAvx2(const uint8_t* input, uint8_t* output, size_t width) {
    constexpr size_t kPerVector = 32 / kBytes;
    // Within each 128-bit half, the pixel order reversed; the halves are exchanged after.
    const __m256i reverse8 = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                              15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i reverse16 =
        _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
                         11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    const __m256i reverse32 = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    size_t j = 0;
    for (; j + kPerVector <= width; j += kPerVector) {
        const uint8_t* from = input + (width - j - kPerVector) * kBytes;
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        if (kBytes == 4) {
            v = _mm256_permutevar8x32_epi32(v, reverse32);
        } else {
            v = _mm256_shuffle_epi8(v, kBytes == 1 ? reverse8 : reverse16);
            v = _mm256_permute4x64_epi64(v, 0x4E);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + j * kBytes), v);
    }
    ReverseFrom<kBytes>(input, output, width, j);
}

// 24-bit pixels, five to a 16-byte shuffle. Group g writes output pixels 5g .. 5g + 4 from input
// pixels width - 5 - 5g .. width - 1 - 5g, loaded from one byte before them so that the load
// never reaches past the row's last pixel; the 16th byte stored is junk that the next group (or
// the scalar tail) overwrites, and the loop stops early enough that no store runs past the row.
VIVI_TARGET_AVX2 void Reverse24Avx2(const uint8_t* input, uint8_t* output, size_t width) {
    const __m128i order =
        _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, static_cast<char>(0x80));
    size_t j = 0;
    for (; j + 6 <= width; j += 5) {  // one pixel to spare before the group, one after
        const uint8_t* from = input + (width - 5 - j) * 3 - 1;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + j * 3), _mm_shuffle_epi8(v, order));
    }
    ReverseFrom<3>(input, output, width, j);
}

VIVI_TARGET_AVX2 void SwapAvx2(uint8_t* a, uint8_t* b, size_t count) {
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(a + i);
        __m256i* q = reinterpret_cast<__m256i*>(b + i);
        const __m256i x = _mm256_loadu_si256(p);
        _mm256_storeu_si256(p, _mm256_loadu_si256(q));
        _mm256_storeu_si256(q, x);
    }
    for (; i < count; ++i) {
        const uint8_t x = a[i];
        a[i] = b[i];
        b[i] = x;
    }
}

}  // namespace

void UseAvx2Kernels(OrthogonalKernels& kernels) {
    kernels.reverse[1] = ReverseAvx2<1>;
    kernels.reverse[2] = ReverseAvx2<2>;
    kernels.reverse[3] = Reverse24Avx2;
    kernels.reverse[4] = ReverseAvx2<4>;
    kernels.swap = SwapAvx2;
}

}  // namespace vivi

#endif  // VIVI_X86
