// Pixel reversal within one row, for every stored pixel size: the one kernel behind the store's
// reversed reads (GetRevHorLine, used by the mirrors and the quarter turns) and the half turn.
// The packed formats are handled bit by bit and nibble by nibble, straight from input to
// output, so the kernel needs no scratch memory of its own; pixels of whole bytes are moved as
// fixed-size units.
#ifndef VIVI_COMMON_REVERSE_ROW_H
#define VIVI_COMMON_REVERSE_ROW_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vivi_common {
namespace reverse_detail {

template <size_t kBytes>
inline void ReverseBytePixels(const uint8_t* input, uint8_t* output, size_t width) {
    // Walks the input backwards from its last pixel; the fixed-size copy compiles to plain moves.
    if (width == 0) return;
    const uint8_t* pixel = input + (width - 1) * kBytes;
    for (size_t j = 0; j < width; ++j, pixel -= kBytes, output += kBytes) {
        std::memcpy(output, pixel, kBytes);
    }
}

// 24-bit pixels four at a time: the 12 bytes P0 P1 P2 P3 (3 bytes each) of four input pixels
// become P3 P2 P1 P0 through three 32-bit words, which is several times faster than moving the
// pixels one by one. The word arithmetic assumes little-endian words; elsewhere the plain loop
// does all the work.
inline void Reverse24(const uint8_t* input, uint8_t* output, size_t width) {
    size_t done = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; done + 4 <= width; done += 4, output += 12) {
        const uint8_t* group = input + (width - done - 4) * 3;
        uint32_t w0, w1, w2;  // bytes 0-3, 4-7 and 8-11 of the group
        std::memcpy(&w0, group, 4);
        std::memcpy(&w1, group + 4, 4);
        std::memcpy(&w2, group + 8, 4);
        const uint32_t o0 = w2 >> 8 | (w1 >> 16 & 0xFF) << 24;                          // 9 10 11 6
        const uint32_t o1 = w1 >> 24 | (w2 & 0xFF) << 8 | (w0 >> 24) << 16 | w1 << 24;  // 7 8 3 4
        const uint32_t o2 = (w1 >> 8 & 0xFF) | w0 << 8;                                 // 5 0 1 2
        std::memcpy(output, &o0, 4);
        std::memcpy(output + 4, &o1, 4);
        std::memcpy(output + 8, &o2, 4);
    }
#endif
    if (done < width) ReverseBytePixels<3>(input, output, width - done);
}

inline void ReverseBits(const uint8_t* input, size_t first, uint8_t* output, size_t width) {
    for (size_t j = 0; j < width; ++j) {
        const size_t k = first + width - 1 - j;
        const auto mask = static_cast<uint8_t>(0x80u >> (j & 7));
        if (input[k >> 3] & (0x80u >> (k & 7))) {
            output[j >> 3] |= mask;
        } else {
            output[j >> 3] &= static_cast<uint8_t>(~mask);
        }
    }
}

inline void ReverseNibbles(const uint8_t* input, size_t first, uint8_t* output, size_t width) {
    auto nibble = [input](size_t k) -> uint8_t {
        return (k & 1) ? (input[k >> 1] & 0x0F) : (input[k >> 1] >> 4);
    };
    // Output byte b holds output pixels 2b (high nibble) and 2b + 1 (low nibble), which are input
    // pixels first + width - 1 - 2b and first + width - 2 - 2b.
    const size_t bytes = (width + 1) / 2;
    for (size_t b = 0; b < bytes; ++b) {
        const size_t even = first + width - 1 - 2 * b;
        const uint8_t low = 2 * b + 1 < width ? nibble(even - 1) : 0;
        output[b] = static_cast<uint8_t>(nibble(even) << 4 | low);
    }
}

}  // namespace reverse_detail

// Writes into output pixels first .. first + width - 1 of input in reverse order (output pixel j
// is input pixel first + width - 1 - j), output packed from its first bit, in the same format.
// storedBits is the bits a pixel takes in a row (FormatInfo::storedBits):
//   1:  most significant bit first; bits of output past the width are left as they were.
//   4:  high nibble first; an odd width leaves the low nibble of the last byte 0, and the bytes
//       past it are left as they were.
//   8, 16, 24, 32 and 48: pixels of 1, 2, 3, 4 and 6 bytes, each keeping its byte order.
// The two rows must not overlap. Returns false, writing nothing, for any other storedBits.
inline bool ReversePixelRow(const uint8_t* input, size_t first, uint8_t* output, size_t width,
                            int storedBits) {
    using namespace reverse_detail;
    switch (storedBits) {
        case 1:
            ReverseBits(input, first, output, width);
            return true;
        case 4:
            ReverseNibbles(input, first, output, width);
            return true;
        case 8:
            ReverseBytePixels<1>(input + first, output, width);
            return true;
        case 16:
            ReverseBytePixels<2>(input + 2 * first, output, width);
            return true;
        case 24:
            Reverse24(input + 3 * first, output, width);
            return true;
        case 32:
            ReverseBytePixels<4>(input + 4 * first, output, width);
            return true;
        case 48:
            ReverseBytePixels<6>(input + 6 * first, output, width);
            return true;
        default:
            return false;
    }
}

}  // namespace vivi_common

#endif  // VIVI_COMMON_REVERSE_ROW_H
