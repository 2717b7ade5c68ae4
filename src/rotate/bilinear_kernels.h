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

// A BilinearInterior (rotate_kernels.h) draws the whole groups of four pixels from span.first
// on (span.end - span.first rounded down to a multiple of 4); every pixel of span must be an
// interior one.

// The AVX2 interior kernel for a pixel layout, or null when there is none (only 1 and 3 bytes a
// pixel have one). Call only where the processor has AVX2.
BilinearInterior BilinearInteriorAvx2(int bytesPerPixel);

}  // namespace vivi

#endif  // VIVI_ROTATE_BILINEAR_KERNELS_H
