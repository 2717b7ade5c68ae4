// Wide versions of the bitwise row kernels, for Invert and Composite working in place in pixel
// memory. Each gives exactly the bytes of the word-at-a-time kernels of logic_kernels.h; only the
// width of the loads differs. The CPU path is chosen by the caller once per call.
#ifndef VIVI_PIXEL_LOGIC_FAST_H
#define VIVI_PIXEL_LOGIC_FAST_H

#include <cstddef>
#include <cstdint>

#include "common/simd.h"

namespace vivi {

// The bytes of a stored row that hold its width pixels of storedBits bits each: `whole` bytes of
// pixels only, then, for a packed row that ends inside a byte, that byte, whose pixel bits are the
// set bits of `partialMask` (0 when there is no such byte). The rest of the row is padding.
struct RowPixelBytes {
    size_t whole;
    uint8_t partialMask;
};
RowPixelBytes PixelBytesOf(int width, int storedBits);

// The rows that the caller will visit next, for the kernels to fetch ahead while they work on
// this one; null when there are none. Only a hint: nothing is read through them that changes a
// result.
struct RowHints {
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
};

// XORs count bytes of row with pattern repeated every four bytes: byte i with byte i mod 4 of
// the little-endian pattern. 0xFFFFFFFF complements bytes, 0x7FFF7FFF the low 15 bits of
// 16-bit words, 0x00FFFFFF the three low bytes of 32-bit words.
void XorRowPattern(vivi_common::CpuPath path, uint8_t* row, uint32_t pattern, size_t count,
                   const RowHints& next);

// destination[i] = destination[i] AND (mode 0), OR (1) or XOR (2) source[i] over count bytes;
// any other mode changes nothing. destination may be source itself.
void CombineRowWide(vivi_common::CpuPath path, int mode, uint8_t* destination,
                    const uint8_t* source, size_t count, const RowHints& next);

}  // namespace vivi

#endif  // VIVI_PIXEL_LOGIC_FAST_H
