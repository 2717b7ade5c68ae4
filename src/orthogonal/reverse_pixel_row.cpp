// Pixel reversal within one row, for every bit count of the image store. The packed formats are
// handled bit by bit and nibble by nibble, straight from input to output, so the kernel needs no
// scratch memory of its own; pixels of whole bytes are moved as fixed-size units.
#include "orthogonal/reverse_pixel_row.h"

#include <cstddef>
#include <cstring>

namespace vivi {
namespace {

template <size_t kBytes>
void ReverseBytePixels(const uint8_t* input, uint8_t* output, size_t width) {
    // Walks the input backwards from its last pixel; the fixed-size copy compiles to plain moves.
    const uint8_t* pixel = input + (width - 1) * kBytes;
    for (size_t j = 0; j < width; ++j, pixel -= kBytes, output += kBytes) {
        std::memcpy(output, pixel, kBytes);
    }
}

void ReverseBits(const uint8_t* input, uint8_t* output, size_t width) {
    for (size_t j = 0; j < width; ++j) {
        const size_t k = width - 1 - j;
        const auto mask = static_cast<uint8_t>(0x80u >> (j & 7));
        if (input[k >> 3] & (0x80u >> (k & 7))) {
            output[j >> 3] |= mask;
        } else {
            output[j >> 3] &= static_cast<uint8_t>(~mask);
        }
    }
}

void ReverseNibbles(const uint8_t* input, uint8_t* output, size_t width) {
    auto nibble = [input](size_t k) -> uint8_t {
        return (k & 1) ? (input[k >> 1] & 0x0F) : (input[k >> 1] >> 4);
    };
    // Output byte b holds output pixels 2b (high nibble) and 2b + 1 (low nibble), which are input
    // pixels width - 1 - 2b and width - 2 - 2b.
    const size_t bytes = (width + 1) / 2;
    for (size_t b = 0; b < bytes; ++b) {
        const size_t even = width - 1 - 2 * b;
        const uint8_t low = 2 * b + 1 < width ? nibble(even - 1) : 0;
        output[b] = static_cast<uint8_t>(nibble(even) << 4 | low);
    }
}

}  // namespace

int ReversePixelRow(const uint8_t* input, uint8_t* output, int width, int bitCount) {
    if (!input || !output) return 0;
    const size_t count = width > 0 ? static_cast<size_t>(width) : 0;
    switch (bitCount) {
        case 1:
            if (count) ReverseBits(input, output, count);
            return 1;
        case 4:
            if (count) ReverseNibbles(input, output, count);
            return 1;
        case 8:
            if (count) ReverseBytePixels<1>(input, output, count);
            return 1;
        case 15:  // 5-5-5 pixels are stored in two bytes, like 16-bit ones
        case 16:
            if (count) ReverseBytePixels<2>(input, output, count);
            return 1;
        case 24:
            if (count) ReverseBytePixels<3>(input, output, count);
            return 1;
        case 32:
            if (count) ReverseBytePixels<4>(input, output, count);
            return 1;
        case 48:
            if (count) ReverseBytePixels<6>(input, output, count);
            return 1;
        default:
            return 0;
    }
}

}  // namespace vivi
