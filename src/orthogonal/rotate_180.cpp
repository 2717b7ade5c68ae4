// RotateImage180: the half turn into a second image. Destination pixel (x, y) is source pixel
// (W - 1 - x, H - 1 - y), for every store type: each source row is read as a run, reversed pixel
// by pixel in its own packed format (the reversal kernel the store's GetRevHorLine uses too) and
// stored as the mirrored row. Pixel values are moved, never changed. The destination is emptied and
// created afresh with the source's type, size, palette and resolution; nothing fills it beyond the
// turned pixels. Progress: one unit per row. Cancelling leaves the rows stored so far, from the
// bottom up.
#include "common/reverse_row.h"
#include "common/scratch.h"
#include "core/destination.h"
#include "core/progress.h"
#include "vivi.h"

extern "C" VIVI_API int32_t VIVI_CALL RotateImage180(PRuda* source, PRuda* destination,
                                                     ProgressCallback callback, int32_t start,
                                                     int32_t end) {
    using namespace vivi;
    // The destination is emptied before the source is read: the two must be different objects.
    if (!source || !destination || destination == source) return 0;
    if (!RecreateImage(*destination, ShapeOf(*source)) ||
        source->GetMemType() == ruda::kMemNoDirectAccess ||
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
    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>(height));  // Begin precedes the row buffers here

    const int lineBytes = source->GetLineBytes();
    ByteScratch input;
    ByteScratch output;
    // The output row is zeroed so that the bits past the last 1-bit pixel, which the reversal
    // leaves alone, are defined.
    if (!input.AllocateSigned(lineBytes) || !output.AllocateSigned(lineBytes, true)) return 0;

    const int storedBits = ruda::QueryFormat(source->GetImageType())->storedBits;
    for (int i = 0; i < height; ++i) {
        source->GetHorLine(0, width - 1, i, input.get());
        vivi_common::ReversePixelRow(input.get(), 0, output.get(), static_cast<size_t>(width),
                                     storedBits);
        destination->PutHorLine(0, width - 1, height - 1 - i, output.get());
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}
