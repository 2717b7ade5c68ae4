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

}  // namespace vivi

#endif  // VIVI_RESCALE_RESCALE_IMAGE_H
