// CPU-specific kernels of bilinear rotation. They draw the interior run of a row, where all four
// neighbours of every pixel lie inside the source, in groups of four pixels; the plain kernel
// draws the border and what is left of the run, and stays the reference for the bytes.
#ifndef VIVI_ROTATE_BILINEAR_KERNELS_H
#define VIVI_ROTATE_BILINEAR_KERNELS_H

#include "rotate/rotate_kernels.h"

namespace vivi {

// The products of a row's offset dy = y - ncy, formed once per row: s dy and c dy.
struct BilinearRowTerms {
    double sdy;
    double cdy;
};

// A BilinearInterior (rotate_kernels.h) draws whole groups of pixels (four for AVX2, two for
// SSE2) from span.first on and returns the first column it has not drawn; every pixel of span
// must be an interior one.

#if defined(__x86_64__) || defined(__i386__)
// The interior kernels of 8-bit gray and 24-bit colour rows. Call each only where the processor
// has its instructions.
int32_t GrayInteriorAvx2(const BilinearMapping& mapping, const BilinearRowTerms& row,
                         const RowMemory& source, uint8_t* destinationRow, ColumnSpan span);
int32_t ColourInteriorAvx2(const BilinearMapping& mapping, const BilinearRowTerms& row,
                           const RowMemory& source, uint8_t* destinationRow, ColumnSpan span);
int32_t GrayInteriorSse2(const BilinearMapping& mapping, const BilinearRowTerms& row,
                         const RowMemory& source, uint8_t* destinationRow, ColumnSpan span);
int32_t ColourInteriorSse2(const BilinearMapping& mapping, const BilinearRowTerms& row,
                           const RowMemory& source, uint8_t* destinationRow, ColumnSpan span);
#endif

// The interior kernel of the CPU path (common/simd.h) chosen for this call, or null where there
// is none for the layout (only 1 and 3 bytes a pixel have them).
BilinearInterior BilinearInteriorFor(int bytesPerPixel);

}  // namespace vivi

#endif  // VIVI_ROTATE_BILINEAR_KERNELS_H
