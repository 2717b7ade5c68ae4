// The supersampled turns of the pixel layouts the kernels do not take: 32-bit colour (with alpha
// or an unused byte, four 8-bit samples), 16-bit gray and 48-bit colour (16-bit samples, high
// byte first). The same turn, chains of sample positions and truncated means as the kernels, one
// chain at a time, read from the source's pixel memory.
#ifndef VIVI_SUPERSAMPLE_WIDE_SAMPLER_H
#define VIVI_SUPERSAMPLE_WIDE_SAMPLER_H

#include <cstdint>

#include "common/row_view.h"
#include "core/progress.h"
#include "supersample/row_writer.h"
#include "supersample/turn.h"

namespace vivi {
namespace supersample {

// How the wide sampler reads a pixel: bytes a pixel (2, 4 or 6) and bytes a sample (1 or 2).
struct WideLayout {
    int pixelBytes;
    int sampleBytes;
};

// Every destination row over the lanes, reported as one unit each (Begin and Finish included);
// fill holds the stored bytes of what a sample outside the source gives when outside is
// kBackground. Returns the export's result; a scratch allocation that fails returns 0 before
// Begin.
int32_t SampleWide(const vivi_common::RowView& source, WideLayout layout, RowWriter& destination,
                   const Turn& turn, Outside outside, const uint8_t* fill, Progress& progress);

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_WIDE_SAMPLER_H
