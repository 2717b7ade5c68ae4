// What the kernel files of src/kernels/ share among themselves (nothing outside includes it): the
// reciprocal of the vector divisions and the whole-factor shrink by sums.
//
// The vector divisions compute the same 32-bit sums as the plain kernels and divide them through
// single-precision floats, which is exact here: a sum s of at most 255 x d with d < 65536 is below
// 2^24, so s, d and q x d for q up to 256 are exact floats; with 1/d rounded up, the truncated
// product s x (1/d) is floor(s / d) or one more, and the sign of the exact remainder s - q x d
// tells which. Elements whose sum exceeds 255 x d (never the case for tables whose weights add up
// to the divisor) are divided by the plain kernel, as are divisors of 65536 or more. No fused
// multiply-add is used: each product and difference is rounded on its own, as the argument
// above needs.
#ifndef VIVI_KERNELS_RESCALE_INTERNAL_H
#define VIVI_KERNELS_RESCALE_INTERNAL_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vivi_kernels {
namespace detail {

// 1 / d as a float no smaller than 1 / d (the product of a float and a 16-bit integer is exact
// in double). With it s x (1 / d), however rounded, is never below floor(s / d), and it stays
// below floor(s / d) + 2 for s <= 255 x d, so the estimate is floor(s / d) or one more.
inline float RoundedUpReciprocal(uint32_t d) {
    float r = 1.0f / static_cast<float>(d);
    if (static_cast<double>(r) * d < 1.0) r = std::nextafter(r, 2.0f);
    return r;
}

// The plain rules of the three row kernels, inline: the rows too short for a multiplier (short
// rows of the plain kernels, the tails and checked-out groups of the vector forms) take them
// directly. DivideDirect may work in place, as DivideRowToBytes does: element i is loaded
// before byte i is stored.
inline void AccumulateDirect(uint32_t* accumulator, const uint8_t* source, size_t count,
                             uint32_t weight) {
    for (size_t i = 0; i < count; ++i)
        accumulator[i] += source[i] * weight;
}

inline void DivideDirect(uint8_t* destination, const uint32_t* accumulator, size_t count,
                         uint32_t divisor) {
    const uint8_t* source = reinterpret_cast<const uint8_t*>(accumulator);
    for (size_t i = 0; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, source + 4 * i, sizeof v);
        destination[i] = static_cast<uint8_t>(v / divisor);
    }
}

inline void BlendDirect(uint8_t* destination, const uint8_t* first, const uint8_t* second,
                        size_t count, uint32_t divisor, uint32_t firstWeight,
                        uint32_t secondWeight) {
    for (size_t i = 0; i < count; ++i)
        destination[i] =
            static_cast<uint8_t>((first[i] * firstWeight + second[i] * secondWeight) / divisor);
}

// The whole-factor shrink by sums, for the paths and the channel counts without a kernel of
// their own: the sums of f pixels gathered a chunk at a time and divided by a division kernel.

using DivideFn = void (*)(uint8_t*, const uint32_t*, size_t, uint32_t);

constexpr size_t kSumChunk = 1536;  // whole pixels of 1, 3 and 6 samples

// Sums of F pixels of C channels (F = 0: the factor f), divided a chunk at a time.
template <DivideFn Divide, int C, int F>
void ShrinkBySums(uint8_t* out, const uint8_t* in, uint32_t wd, uint32_t factor) {
    const size_t f = F ? static_cast<size_t>(F) : factor;
    uint32_t sums[kSumChunk];
    constexpr size_t kPixelsPerChunk = kSumChunk / C;
    for (size_t done = 0; done < wd; done += kPixelsPerChunk) {
        const size_t count = std::min(kPixelsPerChunk, static_cast<size_t>(wd) - done);
        const uint8_t* p = in + done * f * C;
        for (size_t j = 0; j < count; ++j) {
            for (int c = 0; c < C; ++c) {
                uint32_t sum = 0;
                for (size_t i = 0; i < f; ++i)
                    sum += p[(j * f + i) * C + c];
                sums[j * C + c] = sum;
            }
        }
        Divide(out, sums, count * C, static_cast<uint32_t>(f));
        out += count * C;
    }
}

template <DivideFn Divide, int C>
void ShrinkBySumsOf(uint8_t* out, const uint8_t* in, uint32_t wd, uint32_t f) {
    switch (f) {
        case 2:
            return ShrinkBySums<Divide, C, 2>(out, in, wd, f);
        case 3:
            return ShrinkBySums<Divide, C, 3>(out, in, wd, f);
        case 4:
            return ShrinkBySums<Divide, C, 4>(out, in, wd, f);
        default:
            return ShrinkBySums<Divide, C, 0>(out, in, wd, f);
    }
}

// Any channel count: 1, 3 and 6 (the working rows) with the loops unrolled, others one channel
// after another.
template <DivideFn Divide>
void ShrinkBySumsAny(uint8_t* out, const uint8_t* in, uint32_t wd, uint32_t f, uint32_t channels) {
    switch (channels) {
        case 1:
            return ShrinkBySumsOf<Divide, 1>(out, in, wd, f);
        case 3:
            return ShrinkBySumsOf<Divide, 3>(out, in, wd, f);
        case 6:
            return ShrinkBySumsOf<Divide, 6>(out, in, wd, f);
        default:
            // A row of wd x channels one-channel pixels is not the same walk, so each output
            // byte is summed on its own.
            for (size_t e = 0; e < static_cast<size_t>(wd) * channels; ++e) {
                const size_t pixel = e / channels, c = e % channels;
                uint32_t sum = 0;
                for (size_t i = 0; i < f; ++i)
                    sum += in[(pixel * f + i) * channels + c];
                Divide(out + e, &sum, 1, f);
            }
    }
}

}  // namespace detail
}  // namespace vivi_kernels

#endif  // VIVI_KERNELS_RESCALE_INTERNAL_H
