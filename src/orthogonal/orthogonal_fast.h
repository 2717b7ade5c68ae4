// Fast row and block kernels of the mirrors and turns, for images whose pixels are whole bytes
// (FormatInfo::bytesPerPixel 1, 2, 3, 4 or 6) addressed in their pixel memory. Each moves exactly
// the bytes that the store's row calls move on the plain path; the 1- and 4-bit formats always take
// that path. The CPU path is chosen by the caller once per call.
#ifndef VIVI_ORTHOGONAL_ORTHOGONAL_FAST_H
#define VIVI_ORTHOGONAL_ORTHOGONAL_FAST_H

#include <cstddef>
#include <cstdint>

#include "common/simd.h"
#include "common/row_view.h"

namespace vivi {

// The first width pixels of input, of bytesPerPixel bytes each, in reverse order into output
// (output pixel j is input pixel width - 1 - j). The rows must not overlap.
void ReverseRowFast(vivi_common::CpuPath path, const uint8_t* input, uint8_t* output, size_t width,
                    int bytesPerPixel);

// Exchanges count bytes between rows a and b, which must not overlap.
void SwapRowsFast(vivi_common::CpuPath path, uint8_t* a, uint8_t* b, size_t count);

// One block of a quarter turn: the source rectangle of `columns` pixels from column left and
// `rows` rows from row top goes to the destination at (x, y) turned a quarter, columns x ..
// x + rows - 1 and rows y .. y + columns - 1.
//   left turn:  destination (x + i, y + j) is source (left + columns - 1 - j, top + i)
//   right turn: destination (x + rows - 1 - i, y + j) is source (left + j, top + i)
struct TurnBlock {
    int left, top, columns, rows;
    int x, y;
};
void TurnBlockFast(vivi_common::CpuPath path, bool turnLeft, const vivi_common::RowView& source,
                   const vivi_common::RowView& destination, const TurnBlock& block,
                   int bytesPerPixel);

}  // namespace vivi

#endif  // VIVI_ORTHOGONAL_ORTHOGONAL_FAST_H
