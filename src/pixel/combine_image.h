// The row block of CombineImage: one pixel row and one mask row, each sized for exactly the
// width of the rectangle being mixed.
#ifndef VIVI_PIXEL_COMBINE_IMAGE_H
#define VIVI_PIXEL_COMBINE_IMAGE_H

#include <cstddef>
#include <cstdint>

namespace vivi {

struct CombineRowSizes {
    size_t pixelBytes;  // width pixels rounded up to whole 32-bit words
    size_t maskBytes;   // one byte a pixel, rounded up to a multiple of 4
};

// The sizes for a rectangle width pixels wide in an image whose pixels take storedBits bits of a
// row (FormatInfo::storedBits). False for a negative width or bit count, or a size that does not
// fit in memory.
bool CombineRowBlockSizes(int64_t width, int storedBits, CombineRowSizes* sizes);

}  // namespace vivi

#endif  // VIVI_PIXEL_COMBINE_IMAGE_H
