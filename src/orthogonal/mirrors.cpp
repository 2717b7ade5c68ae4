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
#include "core/progress.h"
#include "vivi.h"

namespace vivi {
namespace {

// Whole stored rows. Zeroed, so that the bytes past a run, which the reversed read does not
// write but the whole-row write stores, are defined.
bool AllocateRows(const PRuda& image, ByteScratch* rows[], int count) {
    const int lineBytes = image.GetLineBytes();
    for (int i = 0; i < count; ++i) {
        if (!rows[i]->AllocateSigned(lineBytes, true)) return false;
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
    ByteScratch output, work;
    ByteScratch* rows[] = {&output, &work};
    if (!AllocateRows(*image, rows, 2)) return 0;

    const int lastX = image->GetImageWidth() - 1;
    const int height = image->GetImageHeight();
    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>(height));
    for (int y = height - 1; y >= 0; --y) {  // bottom row first: a cancel leaves the bottom done
        image->GetRevHorLine(0, lastX, y, output.get(), work.get());
        image->PutHorLine(y, output.get());
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}

extern "C" VIVI_API int32_t VIVI_CALL MirrorVertical(PRuda* image, ProgressCallback callback,
                                                     int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    ByteScratch a, b;
    ByteScratch* rows[] = {&a, &b};
    if (!AllocateRows(*image, rows, 2)) return 0;

    const int height = image->GetImageHeight();
    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>((height - 1) / 2));
    // For an odd height the middle row is never visited.
    for (int bottom = height - 1, top = 0; bottom >= (height + 1) / 2; --bottom, ++top) {
        image->GetHorLine(bottom, a.get());
        image->GetHorLine(top, b.get());
        image->PutHorLine(bottom, b.get());
        image->PutHorLine(top, a.get());
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}

extern "C" VIVI_API int32_t VIVI_CALL MirrorDiagonal(PRuda* image, ProgressCallback callback,
                                                     int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    ByteScratch a, b, work;
    ByteScratch* rows[] = {&a, &b, &work};
    if (!AllocateRows(*image, rows, 3)) return 0;

    const int height = image->GetImageHeight();
    const int lastX = image->GetImageWidth() - 1;
    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>(height / 2));
    // For an odd height the last unit has top == bottom: both reads take the unchanged middle row
    // and both writes store it reversed.
    for (int bottom = height - 1, top = 0; bottom >= height / 2; --bottom, ++top) {
        image->GetRevHorLine(0, lastX, bottom, a.get(), work.get());
        image->GetRevHorLine(0, lastX, top, b.get(), work.get());
        image->PutHorLine(bottom, b.get());
        image->PutHorLine(top, a.get());
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}
