// RotateImage180: the half turn into a second image. Destination pixel (x, y) is source pixel
// (W - 1 - x, H - 1 - y), for every store type: each source row is read as a run, reversed pixel
// by pixel in its own packed format (the reversal kernel the store's GetRevHorLine uses too) and
// stored as the mirrored row. Pixel
// values are moved, never changed. The destination gets the source's type, size, palette and
// resolution; nothing fills it beyond the turned pixels. Progress: one unit per row. Cancelling
// leaves the rows stored so far, from the bottom up.
//
// A destination that already has the source's type and size, in plain memory, keeps its block
// (KeptDestination): every stored byte is rewritten, and on a cancel the rows not reached are
// cleared, so that it ends as a new image would. Where the pixels are whole bytes, the rows are
// reversed straight from the source's pixel memory into the destination's (padding zeroed) with
// the kernels of the CPU path (OrthogonalKernels); the store path stays as the reference and
// takes the packed formats and memory type 8.
#include "common/reverse_row.h"
#include "common/scratch.h"
#include "common/simd.h"
#include "core/destination.h"
#include "core/parallel.h"
#include "core/pixel_memory.h"
#include "core/progress.h"
#include "core/test_switches.h"
#include "orthogonal/orthogonal_kernels.h"
#include "vivi.h"

namespace vivi {
namespace {

// The rows in memory. Returns 0 when cancelled, 1 when done, -1 when either image's memory
// cannot be addressed (nothing done).
int TurnInMemory(const PRuda& source, KeptDestination& destination, int bytesPerPixel,
                 Progress& progress) {
    PixelMemory fromMemory;
    if (!fromMemory.Open(source) || !destination.Rows()) return -1;
    const vivi_common::RowView& from = fromMemory.Rows();
    const vivi_common::RowView& to = destination.Rows();
    const int width = source.GetImageWidth();
    const int height = source.GetImageHeight();
    const size_t pixelBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    const size_t padding = static_cast<size_t>(to.lineBytes) - pixelBytes;
    const ReverseRowFn reverse =
        OrthogonalKernelsFor(vivi_common::ActiveCpuPath()).reverse[bytesPerPixel];
    // Unit i writes destination row height - 1 - i; on a cancel the rows no unit reached are
    // cleared, as a new destination would have them.
    int lanes = LanesFor(height, StoredBytes(source), kMovingSerialBelow);
    destination.Prepare(lanes, height);
    const int32_t done = RunUnits(progress, height, lanes, [&](int, int32_t i) {
        uint8_t* row = to.Row(height - 1 - i);
        reverse(from.Row(i), row, static_cast<size_t>(width));
        for (size_t k = 0; k < padding; ++k)
            row[pixelBytes + k] = 0;
        destination.Mark(i);
    });
    if (!done) {
        destination.ClearUnreached(height, [&](int32_t i) {
            return StoredArea{height - 1 - i, height - 1 - i};
        });
    }
    return done;
}

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL RotateImage180(PRuda* source, PRuda* destination,
                                                     ProgressCallback callback, int32_t start,
                                                     int32_t end) {
    using namespace vivi;
    // The destination is emptied before the source is read: the two must be different objects.
    if (!source || !destination || destination == source) return 0;
    KeptDestination kept;
    if (source->GetMemType() == ruda::kMemNoDirectAccess ||
        !kept.Make(*destination, ShapeOf(*source)) ||
        destination->GetMemType() == ruda::kMemNoDirectAccess) {
        destination->DeleteImage(1);
        return 0;
    }
    if (!CopyPalette(*source, *destination)) {
        destination->DeleteImage(1);
        return 0;
    }

    const int width = source->GetImageWidth();
    const int height = source->GetImageHeight();
    const ruda::FormatInfo* format = ruda::QueryFormat(source->GetImageType());
    Progress progress(callback, start, end);
    const int bytesPerPixel = format->bytesPerPixel;
    if (!vivi::testing::StoreRowsForced() && bytesPerPixel) {
        const int done = TurnInMemory(*source, kept, bytesPerPixel, progress);
        if (done >= 0) return done;
    }
    // The store writes only the pixels of each row: a kept block starts from zeros.
    kept.StartFromZeros();

    const int lineBytes = source->GetLineBytes();
    const int lanes = LanesFor(height, StoredBytes(*source), kMovingSerialBelow);
    LaneScratch<uint8_t> input;
    LaneScratch<uint8_t> output;
    // Begin precedes the row buffers here. The output row is zeroed so that the bits past the
    // last 1-bit pixel, which the reversal leaves alone, are defined.
    const auto buffers = [&] {
        return input.AllocateSigned(lanes, lineBytes) &&
               output.AllocateSigned(lanes, lineBytes, true);
    };
    return RunUnitsAfterBegin(progress, height, lanes, buffers, [&](int lane, int32_t i) {
        source->GetHorLine(0, width - 1, i, input.get(lane));
        vivi_common::ReversePixelRow(input.get(lane), 0, output.get(lane),
                                     static_cast<size_t>(width), format->storedBits);
        destination->PutHorLine(0, width - 1, height - 1 - i, output.get(lane));
    });
}
