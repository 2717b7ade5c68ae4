// Fast row and block kernels of the mirrors and turns, for images whose pixels are whole bytes
// (8, 15, 16, 24, 32 and 48 bits) addressed in their pixel memory. Each moves exactly the bytes
// that the store's row calls move on the plain path; the 1- and 4-bit formats always take that
// path. The CPU path is chosen by the caller once per call.
#ifndef VIVI_ORTHOGONAL_ORTHOGONAL_FAST_H
#define VIVI_ORTHOGONAL_ORTHOGONAL_FAST_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"

namespace vivi {

// Bytes a pixel for the formats the fast kernels take, 0 for the packed ones (and any other).
int WholeBytePixel(int bitCount);

// The first width pixels of input, of bytesPerPixel bytes each, in reverse order into output
// (output pixel j is input pixel width - 1 - j). The rows must not overlap.
void ReverseRowFast(vivi_common::CpuPath path, const uint8_t* input, uint8_t* output, size_t width,
                    int bytesPerPixel);

// Picture rows of an image in memory: row y starts at first + y * step (step is negative for
// the store's bottom-up rows); end is one past the last byte of the pixel memory.
struct RowView {
    uint8_t* first;
    ptrdiff_t step;
    const uint8_t* end;
    uint8_t* Row(int y) const { return first + static_cast<ptrdiff_t>(y) * step; }
};

// One block of a quarter turn: the source rectangle of `columns` pixels from column left and
// `rows` rows from row top goes to the destination at (x, y) turned a quarter, columns x ..
// x + rows - 1 and rows y .. y + columns - 1.
//   left turn:  destination (x + i, y + j) is source (left + columns - 1 - j, top + i)
//   right turn: destination (x + rows - 1 - i, y + j) is source (left + j, top + i)
struct TurnBlock {
    int left, top, columns, rows;
    int x, y;
};
void TurnBlockFast(vivi_common::CpuPath path, bool turnLeft, const RowView& source,
                   const RowView& destination, const TurnBlock& block, int bytesPerPixel);

}  // namespace vivi

#endif  // VIVI_ORTHOGONAL_ORTHOGONAL_FAST_H
