// The mixing rules of MixHorLineWithGrayMask, one per pixel layout, referenced by the format
// table (formats.cpp).
//
// Each pixel of the run is mixed as (source x m + destination x (255 - m)) / 255, rounded to the
// nearest, per channel: the three colour channels of 24-bit, 32-bit, 5-5-5, 5-6-5 and 48-bit
// pixels (each field at its own width, 16-bit samples as 16-bit values), the gray level of 8-
// and 16-bit gray pixels, and the alpha of B, G, R, A pixels as a fourth channel, so that the
// result is the straight interpolation of the two pixels. The unused byte of 32-bit B, G, R
// pixels and the unused top bit of 5-5-5 pixels keep the destination's value. Palette and
// bilevel pixels cannot be mixed: they take the source pixel where m >= 128 and keep the
// destination's elsewhere. m = 0 always keeps the destination pixel and m = 255 always gives the
// source pixel's data.
#include <cstddef>
#include <cstdint>

#include "ruda/formats.h"

namespace ruda {
namespace {

// (s x m + d x (255 - m)) / 255 rounded. The sum is an integer and 255 is odd, so the quotient
// never ends in exactly one half and adding 127 before the division rounds to the nearest.
inline uint32_t MixValue(uint32_t s, uint32_t d, uint32_t m) {
    return (s * m + d * (255u - m) + 127u) / 255u;
}

// Pixels of Step bytes whose first Mixed bytes are channels; the rest keep the destination's.
template <int Step, int Mixed>
void MixByteChannels(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int count) {
    for (int i = 0; i < count; ++i, dst += Step, src += Step) {
        const uint32_t m = mask[i];
        for (int c = 0; c < Mixed; ++c)
            dst[c] = static_cast<uint8_t>(MixValue(src[c], dst[c], m));
    }
}

// Pixels of Samples 16-bit samples, each stored high byte first.
template <int Samples>
void MixSamples16(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int count) {
    for (int i = 0; i < count; ++i, dst += 2 * Samples, src += 2 * Samples) {
        const uint32_t m = mask[i];
        for (int c = 0; c < Samples; ++c) {
            const uint32_t v = MixValue(GetSample16(src + 2 * c), GetSample16(dst + 2 * c), m);
            PutSample16(dst + 2 * c, v);
        }
    }
}

// Little-endian 16-bit words holding three colour fields of RBits, GBits and BBits bits, blue
// lowest; bits above the three fields keep the destination's value.
template <int RBits, int GBits, int BBits>
void MixPackedWords(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int count) {
    constexpr int kGShift = BBits;
    constexpr int kRShift = BBits + GBits;
    constexpr uint32_t kUsed = (1u << (RBits + GBits + BBits)) - 1u;
    for (int i = 0; i < count; ++i, dst += 2, src += 2) {
        const uint32_t m = mask[i];
        const uint32_t s = static_cast<uint32_t>(src[0] | (src[1] << 8));
        const uint32_t d = static_cast<uint32_t>(dst[0] | (dst[1] << 8));
        const auto field = [&](int shift, int bits) {
            const uint32_t max = (1u << bits) - 1u;
            return MixValue((s >> shift) & max, (d >> shift) & max, m) << shift;
        };
        const uint32_t v =
            (d & ~kUsed) | field(kRShift, RBits) | field(kGShift, GBits) | field(0, BBits);
        dst[0] = static_cast<uint8_t>(v);
        dst[1] = static_cast<uint8_t>(v >> 8);
    }
}

// The run's first pixel in a row of whole-byte pixels.
inline uint8_t* RunStart(uint8_t* row, int x0, size_t bytesPerPixel) {
    return row + static_cast<size_t>(x0) * bytesPerPixel;
}

}  // namespace

// Palette and bilevel pixels: the source pixel where the mask is at least 128. The run starts at
// pixel x0 of the row; src is packed from its first bit.
void SelectRun1(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    for (int i = 0; i < count; ++i) {
        if (mask[i] >= 128)
            SetBit(row, static_cast<size_t>(x0) + static_cast<size_t>(i),
                   GetBit(src, static_cast<size_t>(i)));
    }
}
void SelectRun4(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    for (int i = 0; i < count; ++i) {
        if (mask[i] >= 128)
            SetNibble(row, static_cast<size_t>(x0) + static_cast<size_t>(i),
                      GetNibble(src, static_cast<size_t>(i)));
    }
}
void SelectRun8(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    for (int i = 0; i < count; ++i) {
        if (mask[i] >= 128) row[static_cast<size_t>(x0) + static_cast<size_t>(i)] = src[i];
    }
}

void MixRunBgr24(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    MixByteChannels<3, 3>(RunStart(row, x0, 3), src, mask, count);
}
void MixRunRgb555(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    MixPackedWords<5, 5, 5>(RunStart(row, x0, 2), src, mask, count);
}
void MixRunGray8(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    MixByteChannels<1, 1>(RunStart(row, x0, 1), src, mask, count);
}
void MixRunRgb565(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    MixPackedWords<5, 6, 5>(RunStart(row, x0, 2), src, mask, count);
}
void MixRunBgrx32(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    MixByteChannels<4, 3>(RunStart(row, x0, 4), src, mask, count);
}
void MixRunBgr48(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    MixSamples16<3>(RunStart(row, x0, 6), src, mask, count);
}
void MixRunGray16(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    MixSamples16<1>(RunStart(row, x0, 2), src, mask, count);
}
void MixRunBgra32(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count) {
    MixByteChannels<4, 4>(RunStart(row, x0, 4), src, mask, count);
}

}  // namespace ruda
