// The row kernel of the half turn: the first width pixels of a packed row, in reverse order.
#ifndef VIVI_ORTHOGONAL_REVERSE_PIXEL_ROW_H
#define VIVI_ORTHOGONAL_REVERSE_PIXEL_ROW_H

#include <cstdint>

namespace vivi {

// Writes into output the first width pixels of input in reverse order (output pixel j is input
// pixel width - 1 - j), in the same packed format:
//   1 bit:  most significant bit first; bits of output past the width are left as they were.
//   4 bits: high nibble first; an odd width leaves the low nibble of the last byte 0, and the
//           bytes past it are left as they were.
//   8, 15, 16, 24, 32 and 48 bits: pixels of 1, 2, 2, 3, 4 and 6 bytes, each keeping its byte
//           order.
// The two rows must not overlap. Returns 1 when it ran (a width of 0 or less writes nothing),
// 0 when either row is null or the bit count is none of the above (nothing is written).
int ReversePixelRow(const uint8_t* input, uint8_t* output, int width, int bitCount);

}  // namespace vivi

#endif  // VIVI_ORTHOGONAL_REVERSE_PIXEL_ROW_H
