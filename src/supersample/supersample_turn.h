// The supersampled turn behind the three supersampled exports and ViviTurnImage: any angle in
// degrees, on 24-bit colour and 8-bit gray (the kernels of supersample_kernels.h) and on 32-bit
// colour, 16-bit gray and 48-bit colour (wide_sampler.h), one geometry for all.
#ifndef VIVI_SUPERSAMPLE_SUPERSAMPLE_TURN_H
#define VIVI_SUPERSAMPLE_SUPERSAMPLE_TURN_H

#include <cstdint>

#include "supersample/supersample_kernels.h"
#include "vivi.h"

namespace vivi {
namespace supersample {

struct SupersampleRequest {
    double angle;  // degrees, counter-clockwise for positive angles
    int32_t gridFactor;
    Outside outside;
    const uint8_t* fill;  // the stored bytes of the background pixel, for kBackground
    bool copyFullTurns;   // a whole multiple of 360 degrees is the store's copy (the exports)
};

// Whether TurnSupersampled takes the type: 1, 5, 7, 8, 9 and 10.
bool TakesType(int type);

// The turn into a destination of the source's type (no palette, resolution 0, memory type 15),
// kept when it already has that type, size and memory type. Sources of memory type 8 are read
// through the store on types 1 and 5 and refused on the others. Returns the export's result.
int32_t TurnSupersampled(PRuda* source, PRuda* destination, const SupersampleRequest& request,
                         ProgressCallback callback, int32_t start, int32_t end);

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_SUPERSAMPLE_TURN_H
