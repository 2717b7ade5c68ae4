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

// The interior kernels for a pixel layout, or null when there is none (only 1 and 3 bytes a
// pixel have them). Call each only where the processor has its instructions.
BilinearInterior BilinearInteriorAvx2(int bytesPerPixel);
BilinearInterior BilinearInteriorSse2(int bytesPerPixel);

// The interior kernel of the CPU path (common/cpu.h) chosen for this call, or null.
BilinearInterior BilinearInteriorFor(int bytesPerPixel);

}  // namespace vivi

#endif  // VIVI_ROTATE_BILINEAR_KERNELS_H
