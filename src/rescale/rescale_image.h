// The two paths of RescaleImage, chosen by the destination's image type. Both take the
// arguments of RescaleImage unchanged; only RescaleImage calls them.
#ifndef VIVI_RESCALE_RESCALE_IMAGE_H
#define VIVI_RESCALE_RESCALE_IMAGE_H

#include <cstdint>

#include "vivi.h"

namespace vivi {

// Area averaging when an axis shrinks, linear interpolation when it grows; every type but the
// palette types 2 and 3.
int32_t RescaleSmooth(PRuda* source, PRuda* destination, ProgressCallback callback, int32_t start,
                      int32_t end);

// Nearest rows (and the store's nearest columns), for pixel values that must not be mixed.
int32_t RescaleNearest(PRuda* source, PRuda* destination, ProgressCallback callback, int32_t start,
                       int32_t end);

// Working bytes a pixel for a destination of the given bit count: 1 (gray) up to 8 bits,
// 3 (blue, green, red) up to 24, 6 above (the store's six-byte working form).
inline int WorkingBytesPerPixel(int bitCount) {
    return bitCount <= 8 ? 1 : bitCount <= 24 ? 3 : 6;
}

}  // namespace vivi

#endif  // VIVI_RESCALE_RESCALE_IMAGE_H
