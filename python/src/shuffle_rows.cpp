// The plain row shuffles (the reference) and the choice of table by CPU path.
#include "shuffle_rows.h"

#include "common/simd.h"

namespace riduviz {
namespace {

// The AVX2 kernels also call these plain loops for the pixels left at a row's end, so width may be
// 0 and nothing is written.
void Swap3Plain(const uint8_t* src, uint8_t* dst, size_t width) {
    for (size_t x = 0; x < width; ++x, src += 3, dst += 3) {
        const uint8_t first = src[0], middle = src[1], last = src[2];
        dst[0] = last;
        dst[1] = middle;
        dst[2] = first;
    }
}

void Swap4Plain(const uint8_t* src, uint8_t* dst, size_t width) {
    for (size_t x = 0; x < width; ++x, src += 4, dst += 4) {
        const uint8_t b0 = src[0], b1 = src[1], b2 = src[2], b3 = src[3];
        dst[0] = b2;
        dst[1] = b1;
        dst[2] = b0;
        dst[3] = b3;
    }
}

// Reversing all six bytes swaps the channel order and each sample's byte order at once: 34 12, 78
// 56, BC 9A (R, G, B) becomes 9A BC, 56 78, 12 34 (B, G, R).
void Reverse6Plain(const uint8_t* src, uint8_t* dst, size_t width) {
    for (size_t x = 0; x < width; ++x, src += 6, dst += 6) {
        uint8_t pixel[6];
        for (int k = 0; k < 6; ++k)
            pixel[k] = src[5 - k];
        for (int k = 0; k < 6; ++k)
            dst[k] = pixel[k];
    }
}

void PairsPlain(const uint8_t* src, uint8_t* dst, size_t width) {
    for (size_t x = 0; x < width; ++x, src += 2, dst += 2) {
        // The names fit a high-byte-first source; for a native little-endian one the roles are
        // reversed, but the exchange is the same.
        const uint8_t high = src[0], low = src[1];
        dst[0] = low;
        dst[1] = high;
    }
}

}  // namespace

const ShuffleKernels& PlainShuffles() {
    // The order must follow the fields of ShuffleKernels: all four share one pointer type, so a
    // mix-up would still compile.
    static const ShuffleKernels kernels{&Swap3Plain, &Swap4Plain, &Reverse6Plain, &PairsPlain};
    return kernels;
}

const ShuffleKernels& ActiveShuffles() {
    // Any other path, SSE2 included, gets the plain table.
    if (vivi_common::ActiveCpuPath() == vivi_common::CpuPath::kAvx2) {
        if (const ShuffleKernels* fast = Avx2Shuffles()) return *fast;
    }
    return PlainShuffles();
}

}  // namespace riduviz
