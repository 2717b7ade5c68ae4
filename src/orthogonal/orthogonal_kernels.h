// Row and block kernels of the mirrors and turns working in pixel memory, for images whose
// pixels are whole bytes (FormatInfo::bytesPerPixel 1, 2, 3, 4 or 6). Pixels move as whole
// units of their bytes, never changed, so the only question for equality with the store's row
// calls is which pixel goes where; each kernel moves exactly the bytes those calls move, and the
// 1- and 4-bit formats always take the store path.
//
// One table a CPU path (OrthogonalKernelsFor): the plain kernels (orthogonal_kernels.cpp), with
// the entries that have a faster form replaced by the SSE2 ones (orthogonal_sse2.cpp) and then,
// on the AVX2 path, by the AVX2 ones (orthogonal_avx2.cpp).
#ifndef VIVI_ORTHOGONAL_ORTHOGONAL_KERNELS_H
#define VIVI_ORTHOGONAL_ORTHOGONAL_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/row_view.h"
#include "common/simd.h"

namespace vivi {

// One block of a quarter turn: the source rectangle of `columns` pixels from column left and
// `rows` rows from row top goes to the destination at (x, y) turned a quarter, columns x ..
// x + rows - 1 and rows y .. y + columns - 1.
//   left turn:  destination (x + i, y + j) is source (left + columns - 1 - j, top + i)
//   right turn: destination (x + rows - 1 - i, y + j) is source (left + j, top + i)
struct TurnBlock {
    int left, top, columns, rows;
    int x, y;
};

// The first width pixels of input in reverse order into output (output pixel j is input pixel
// width - 1 - j); the rows must not overlap.
using ReverseRowFn = void (*)(const uint8_t* input, uint8_t* output, size_t width);
// Exchanges count bytes between rows a and b, which must not overlap.
using SwapRowsFn = void (*)(uint8_t* a, uint8_t* b, size_t count);
// One block of a quarter turn, left (counter-clockwise) or right.
using TurnBlockFn = void (*)(bool turnLeft, const vivi_common::RowView& source,
                             const vivi_common::RowView& destination, const TurnBlock& block);

// The kernels of one CPU path, by the bytes a pixel takes (1, 2, 3, 4 or 6).
struct OrthogonalKernels {
    ReverseRowFn reverse[7];
    SwapRowsFn swap;
    TurnBlockFn turn[7];
};

// The kernels for the path (vivi_common::ActiveCpuPath(), read once per call).
OrthogonalKernels OrthogonalKernelsFor(vivi_common::CpuPath path);

// ---- For the per-ISA files ----------------------------------------------------------------------

// Pixels done .. width - 1 of a reversal, one at a time: the tail of the wide reversals.
template <size_t kBytes>
inline void ReverseFrom(const uint8_t* input, uint8_t* output, size_t width, size_t done) {
    for (size_t j = done; j < width; ++j)
        std::memcpy(output + j * kBytes, input + (width - 1 - j) * kBytes, kBytes);
}

// The side of a quarter turn's tiles, in pixels.
constexpr int kTurnTile = 16;

// One tile of a gray block, pixel by pixel: source rows i0 .. i0 + ti - 1 and columns j0 ..
// j0 + tj - 1 of the block (counted as in TurnBlock). For the edges of the wide gray turn.
void TurnGrayTile(bool turnLeft, const vivi_common::RowView& source,
                  const vivi_common::RowView& destination, const TurnBlock& block, int i0, int ti,
                  int j0, int tj);

#if VIVI_X86
void UseSse2Kernels(OrthogonalKernels& kernels);  // orthogonal_sse2.cpp
void UseAvx2Kernels(OrthogonalKernels& kernels);  // orthogonal_avx2.cpp
#endif

}  // namespace vivi

#endif  // VIVI_ORTHOGONAL_ORTHOGONAL_KERNELS_H
