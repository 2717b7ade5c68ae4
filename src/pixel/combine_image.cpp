// CombineImage: a rectangle of a source image placed onto a destination image at a point.
//
// Without a mask the store copies the rectangle by itself (PRuda::CopyRect) and its result is
// returned as it is. With a mask, each source pixel is mixed into the destination pixel it
// lands on, weighted by the mask's gray value at the source pixel's own position; the store
// does the mixing (PRuda::MixHorLineWithGrayMask), this file does the placement. Source and
// destination must have the same bit count; any type is accepted, and the mask may be of any
// type since it is read as gray bytes.
//
// Placement: no point means (0, 0), no rectangle the whole source. When the rectangle lies in
// the source (or the source repeats itself) and its landing place lies in the destination,
// nothing is clipped; otherwise the rectangle is clipped to the source and to the destination,
// moving the point with its left and top edges. Destination pixels outside the landing place,
// and those whose mask value is 0, are left as they were. Rows are mixed from the bottom of
// the rectangle upwards, so a cancelled call leaves the lower rows done.
#include "pixel/combine_image.h"

#include <cstring>
#include <limits>

#include "common/placement.h"
#include "common/scratch.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "vivi.h"

namespace vivi {

bool CombineRowBlockSizes(int64_t width, int storedBits, CombineRowSizes* sizes) {
    if (width < 0 || storedBits < 0) return false;
    const int64_t bits = storedBits;
    if (width > (std::numeric_limits<int64_t>::max() - 31) / (bits > 0 ? bits : 1)) return false;
    const uint64_t pixelBytes = static_cast<uint64_t>((bits * width + 31) / 32) * 4;
    const uint64_t maskBytes = (static_cast<uint64_t>(width) + 3) / 4 * 4;
    if (pixelBytes > std::numeric_limits<size_t>::max() - maskBytes) return false;
    sizes->pixelBytes = static_cast<size_t>(pixelBytes);
    sizes->maskBytes = static_cast<size_t>(maskBytes);
    return true;
}

namespace {

bool FitsLong(int64_t value) {
    return value >= std::numeric_limits<LONG>::min() && value <= std::numeric_limits<LONG>::max();
}

// rect lies wholly inside bounds.
bool Inside(const RECT& rect, const RECT& bounds) {
    RECT common;
    IntersectRect(&common, &rect, &bounds);
    return EqualRect(&common, &rect) != 0;
}

// The landing place of r at (x, y). False when one of its edges does not fit in a LONG: such
// a place lies in no image. The sizes are taken in 64 bits so that a caller's extreme
// rectangle cannot overflow.
bool LandingPlace(int64_t x, int64_t y, const RECT& r, RECT* d) {
    const int64_t right = x + (static_cast<int64_t>(r.right) - r.left);
    const int64_t bottom = y + (static_cast<int64_t>(r.bottom) - r.top);
    if (!FitsLong(x) || !FitsLong(y) || !FitsLong(right) || !FitsLong(bottom)) return false;
    SetRect(d, static_cast<int>(x), static_cast<int>(y), static_cast<int>(right),
            static_cast<int>(bottom));
    return true;
}

// Clips r to the source (W x H) and its landing place to the destination (Wd x Hd), moving the
// point with r's left and top edges, the way the store's CopyRect places a rectangle. False
// when nothing is left to mix.
bool Clip(int W, int H, int Wd, int Hd, POINT point, RECT* r, RECT* d) {
    vivi_common::Placement p{point.x, point.y, r->left, r->top, r->right, r->bottom};
    if (!vivi_common::ClipPlacement(p, W, H, Wd, Hd)) return false;
    // From here every value lies within the images.
    SetRect(r, static_cast<int>(p.left), static_cast<int>(p.top), static_cast<int>(p.right),
            static_cast<int>(p.bottom));
    return LandingPlace(p.x, p.y, *r, d);
}

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL CombineImage(PRuda* source, PRuda* mask, PRuda* destination,
                                                   const POINT* position, const RECT* sourceRect,
                                                   ProgressCallback callback, int32_t start,
                                                   int32_t end) {
    using namespace vivi;
    if (!source || !destination) return 0;
    if (source->GetBitCount() != destination->GetBitCount()) return 0;
    if (!mask) return destination->CopyRect(source, position, sourceRect, 0);

    const int W = source->GetImageWidth();
    const int H = source->GetImageHeight();
    const int Wd = destination->GetImageWidth();
    const int Hd = destination->GetImageHeight();
    RECT sourceBounds, destinationBounds;
    SetRect(&sourceBounds, 0, 0, W, H);
    SetRect(&destinationBounds, 0, 0, Wd, Hd);

    POINT point{0, 0};
    if (position) point = *position;
    RECT r;
    ::CopyRect(&r, sourceRect ? sourceRect : &sourceBounds);
    RECT d;
    const bool placed = LandingPlace(point.x, point.y, r, &d);

    // A source that repeats itself may be read outside its bounds, so only the landing place
    // decides then; clipping itself always clips to the source.
    const bool clip = (!source->IsEnableRepeat() && !Inside(r, sourceBounds)) || !placed ||
                      !Inside(d, destinationBounds);
    if (clip && !Clip(W, H, Wd, Hd, point, &r, &d)) return 1;

    const int64_t width = static_cast<int64_t>(r.right) - r.left;
    const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
    CombineRowSizes sizes;
    // Sized at the bits a pixel takes in a row: a 15-bit pixel takes 16. An empty destination
    // (with an empty source: the bit counts matched) has no format and no bits.
    const ruda::FormatInfo* format = ruda::QueryFormat(destination->GetImageType());
    const int storedBits = format ? format->storedBits : 0;
    if (!CombineRowBlockSizes(width, storedBits, &sizes)) return 0;
    // Rows are independent unless the destination is also read (as source or mask): then the
    // rows already mixed may be read again, and only the one-thread order gives the result.
    const bool readsDestination = source == destination || mask == destination;
    const int lanes = readsDestination
                          ? 1
                          : LanesFor(height, sizes.pixelBytes * static_cast<uint64_t>(height),
                                     kMovingSerialBelow);
    LaneScratch<uint8_t> blocks;
    if (!blocks.Allocate(lanes, sizes.pixelBytes + sizes.maskBytes)) return 0;

    Progress progress(callback, start, end);
    return RunUnits(progress, static_cast<int32_t>(height), lanes, [&](int lane, int32_t y) {
        uint8_t* const pixelRow = blocks.get(lane);
        uint8_t* const maskRow = pixelRow + sizes.pixelBytes;
        const int64_t i = static_cast<int64_t>(y) + 1;  // rows go bottom up
        const int sourceY = static_cast<int>(r.bottom - i);
        source->GetHorLine(r.left, r.right - 1, sourceY, pixelRow);
        // Nothing says the mask covers the rectangle: a row the store refuses must read as
        // 0 (destination kept), not as the previous row's values.
        std::memset(maskRow, 0, sizes.maskBytes);
        mask->GetGrayHorLine(r.left, r.right - 1, sourceY, maskRow, nullptr);
        destination->MixHorLineWithGrayMask(d.left, d.right - 1, static_cast<int>(d.bottom - i),
                                            pixelRow, maskRow);
    });
}
