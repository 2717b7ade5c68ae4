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
            ReverseBytePixels<3>(input + 3 * first, output, width);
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
