// Mirrors in place, for every store type: MirrorHorizontal reverses every row (pixel x goes to
// W - 1 - x), MirrorVertical exchanges the rows top to bottom, and MirrorDiagonal does both at
// once, a point mirror through the centre. Size, type, palette and pixel values stay as they are.
// Whole rows move through the store's row calls; the reversal within a row, with whatever
// packing the format has, is the store's GetRevHorLine. A row pair is exchanged by reading both
// rows before writing either, so no third row is needed.
//
// Progress: MirrorHorizontal counts rows; the other two count row pairs, but their divisors are
// (H - 1) div 2 and H div 2, one less than the units done for an even (vertical) or odd
// (diagonal) height. A divisor of 0 (a two-row vertical or a one-row diagonal mirror) gives a
// step that is infinite or not a number; the report after the unit is then clamped to end or
// skipped, and Finish delivers end.
#include "common/scratch.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "vivi.h"

namespace vivi {
namespace {

// Whole stored rows, one set per lane. Zeroed, so that the bytes past a run, which the reversed
// read does not write but the whole-row write stores, are defined.
bool AllocateRows(const PRuda& image, int lanes, LaneScratch<uint8_t>* rows[], int count) {
    const int lineBytes = image.GetLineBytes();
    for (int i = 0; i < count; ++i) {
        if (!rows[i]->AllocateSigned(lanes, lineBytes, true)) return false;
    }
    return true;
}

bool Usable(const PRuda* image) {
    return image && !image->IsEmpty();
}

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL MirrorHorizontal(PRuda* image, ProgressCallback callback,
                                                       int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    const int height = image->GetImageHeight();
    const int lanes = LanesFor(height);
    LaneScratch<uint8_t> output, work;
    LaneScratch<uint8_t>* rows[] = {&output, &work};
    if (!AllocateRows(*image, lanes, rows, 2)) return 0;

    const int lastX = image->GetImageWidth() - 1;
    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>(height));
    // Bottom row first: a cancel leaves the bottom done.
    const bool done = RunRows(height, lanes, progress, [&](int lane, int32_t unit) {
        const int y = height - 1 - unit;
        image->GetRevHorLine(0, lastX, y, output.get(lane), work.get(lane));
        image->PutHorLine(y, output.get(lane));
    });
    if (!done) return 0;
    progress.Finish();
    return 1;
}

extern "C" VIVI_API int32_t VIVI_CALL MirrorVertical(PRuda* image, ProgressCallback callback,
                                                     int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    const int height = image->GetImageHeight();
    const int pairs = height / 2;  // for an odd height the middle row is never visited
    const int lanes = LanesFor(pairs);
    LaneScratch<uint8_t> a, b;
    LaneScratch<uint8_t>* rows[] = {&a, &b};
    if (!AllocateRows(*image, lanes, rows, 2)) return 0;

    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>((height - 1) / 2));
    // Pair k exchanges rows k and height - 1 - k: no two pairs share a row.
    const bool done = RunRows(pairs, lanes, progress, [&](int lane, int32_t top) {
        const int bottom = height - 1 - top;
        image->GetHorLine(bottom, a.get(lane));
        image->GetHorLine(top, b.get(lane));
        image->PutHorLine(bottom, b.get(lane));
        image->PutHorLine(top, a.get(lane));
    });
    if (!done) return 0;
    progress.Finish();
    return 1;
}

extern "C" VIVI_API int32_t VIVI_CALL MirrorDiagonal(PRuda* image, ProgressCallback callback,
                                                     int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    const int height = image->GetImageHeight();
    const int pairs = (height + 1) / 2;
    const int lanes = LanesFor(pairs);
    LaneScratch<uint8_t> a, b, work;
    LaneScratch<uint8_t>* rows[] = {&a, &b, &work};
    if (!AllocateRows(*image, lanes, rows, 3)) return 0;

    const int lastX = image->GetImageWidth() - 1;
    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>(height / 2));
    // Pair k exchanges rows k and height - 1 - k, no row in two pairs. For an odd height the last
    // pair has top == bottom: both reads take the unchanged middle row and both writes store it
    // reversed.
    const bool done = RunRows(pairs, lanes, progress, [&](int lane, int32_t top) {
        const int bottom = height - 1 - top;
        image->GetRevHorLine(0, lastX, bottom, a.get(lane), work.get(lane));
        image->GetRevHorLine(0, lastX, top, b.get(lane), work.get(lane));
        image->PutHorLine(bottom, b.get(lane));
        image->PutHorLine(top, a.get(lane));
    });
    if (!done) return 0;
    progress.Finish();
    return 1;
}
