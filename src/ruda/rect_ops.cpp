// The store's rectangle operations: copying a rectangle of one image into another, and mixing a
// run of pixels into a row through a gray mask.
//
// CopyRect moves stored pixel values unchanged (palette indices as they are; the palette is
// not copied) between images of the same bit count, any type. The rectangle is clipped to the
// source and the landing place to this image; pixels outside the landing place are left as
// they were. The same image may be both source and destination: overlapping rows are copied in
// the order that reads each row before it is overwritten.
//
// MixHorLineWithGrayMask mixes the run into the row through a gray mask, by the type's rule
// (mix_runs.cpp). Runs outside the image are refused.
#include <cstdint>
#include <cstring>

#include "common/placement.h"
#include "common/scratch.h"
#include "ruda/formats.h"
#include "ruda/image.h"
#include "ruda/ruda.h"

int PRuda::CopyRect(const PRuda* source, const POINT* point, const RECT* rect, int reserved) {
    (void)reserved;  // reserved: not read, whatever the caller passes
    if (!source || IsEmpty() || source->IsEmpty()) return 0;
    if (source->GetBitCount() != GetBitCount()) return 0;

    const int64_t W = source->GetImageWidth(), H = source->GetImageHeight();
    const int64_t Wd = GetImageWidth(), Hd = GetImageHeight();
    vivi_common::Placement p{point ? point->x : 0, point ? point->y : 0, 0, 0, W, H};
    if (rect) {
        p.left = rect->left;
        p.top = rect->top;
        p.right = rect->right;
        p.bottom = rect->bottom;
    }
    if (!vivi_common::ClipPlacement(p, W, H, Wd, Hd)) return 1;  // nothing left to copy

    // Every value now lies inside one of the images.
    const int x0 = static_cast<int>(p.left), x1 = static_cast<int>(p.right - 1);
    const int top = static_cast<int>(p.top), y = static_cast<int>(p.y);
    const int rows = static_cast<int>(p.bottom - p.top);
    const int dx0 = static_cast<int>(p.x), dx1 = static_cast<int>(p.x + (p.right - p.left) - 1);
    vivi_common::ByteScratch run;
    if (!run.AllocateSigned(source->GetHorLineSize(x0, x1))) return 0;
    // Rows go top down unless the landing place lies lower in the same image, where a top-down
    // copy would overwrite rows before reading them.
    const bool upwards = source == this && y > top;
    for (int j = 0; j < rows; ++j) {
        const int i = upwards ? rows - 1 - j : j;
        source->GetHorLine(x0, x1, top + i, run.get());
        PutHorLine(dx0, dx1, y + i, run.get());
    }
    return 1;
}

int PRuda::MixHorLineWithGrayMask(int x0, int x1, int y, const void* pixels, const uint8_t* mask) {
    const ruda::Image& im = *image_;
    if (!pixels || !mask || im.empty() || !im.InRun(x0, x1) || !im.RowInImage(y)) return 0;
    ruda::RowAccess rows(im);
    if (!rows) return 0;
    // Mixed in place: the run's pixels are the only bytes (or bits) of the row written.
    im.format->mixRun(rows.Row(y), x0, static_cast<const uint8_t*>(pixels), mask, x1 - x0 + 1);
    return 1;
}
