// The kernels' driver of the supersampled turns: the source's pixel memory sampled by the kernel
// table of the call's CPU path (supersample_kernels.h), in blocks of destination rows shared out
// over the lanes, with the store sampler's bytes and reports.
#ifndef VIVI_SUPERSAMPLE_MEMORY_SAMPLER_H
#define VIVI_SUPERSAMPLE_MEMORY_SAMPLER_H

#include <cstdint>

#include "core/pixel_memory.h"
#include "core/progress.h"
#include "ruda/ruda.h"
#include "supersample/row_writer.h"
#include "supersample/supersample_kernels.h"
#include "supersample/turn.h"

namespace vivi {
namespace supersample {

// Whether the kernels may read the source's pixel memory: a source with pixels, memory that may
// be addressed and is revealed, a block with room before the first stored row for the kernels'
// word reads, and extents within the kernels' range. Opens memory on success.
bool KernelsFit(const PRuda& source, const Turn& turn, PixelMemory& memory);

// Every destination row, sampled from memory (opened by KernelsFit) by kernel (the table's for
// the layout), reported as one unit each (Begin and Finish included); returns the export's
// result. A scratch allocation that fails returns 0 before Begin.
int32_t SampleFromMemory(const SupersampleKernel& kernel, const PRuda& source,
                         const PixelMemory& memory, RowWriter& destination, const Turn& turn,
                         const Sampling& sampling, Progress& progress);

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_MEMORY_SAMPLER_H
