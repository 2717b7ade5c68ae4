// The store sampler of the supersampled turns: every sample read through the store
// (GetPixelBGR for colour, GetPixel for gray). It is the reference for the kernels' bytes, and
// the path for sources whose pixel memory may not be addressed (and, under the test switch
// vivi::testing::StoreRowsForced, for every source).
#ifndef VIVI_SUPERSAMPLE_STORE_SAMPLER_H
#define VIVI_SUPERSAMPLE_STORE_SAMPLER_H

#include <cstdint>

#include "core/progress.h"
#include "ruda/ruda.h"
#include "supersample/row_writer.h"
#include "supersample/turn.h"

namespace vivi {
namespace supersample {

// Every destination row over the lanes, reported as one unit each (Begin and Finish included);
// returns the export's result. A scratch allocation that fails returns 0 before Begin.
int32_t SampleThroughStore(const PRuda& source, RowWriter& destination, const Turn& turn,
                           const Sampling& sampling, Progress& progress);

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_STORE_SAMPLER_H
