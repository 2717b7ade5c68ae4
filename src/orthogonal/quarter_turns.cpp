// RotateImageLeft and RotateImageRight: quarter turns into a second image, H wide and W high for
// a W x H source. Left is counter-clockwise as displayed: destination (x, y) is source
// (W - 1 - y, x); right is clockwise: destination (x, y) is source (y, H - 1 - x). Every store
// type turns, pixel values unchanged: source row segments are read in the image's own packed
// format and written as destination columns by the store (PutVerLine), which places each pixel
// whatever its bit count. The destination is emptied and created afresh with the source's type
// and palette; its horizontal and vertical resolutions are the source's vertical and horizontal.
//
// The work goes in blocks of 256 x 256 destination pixels so that the rows read and the columns
// written stay within a cache-sized patch of both images, instead of a whole source row being
// scattered down a whole destination column. Block rows are counted from the bottom of the
// destination; progress is one unit per block. A cancel leaves the blocks written so far and the
// resolutions not yet exchanged.
//
// A destination that already has the turned type and size, in plain memory, keeps its block
// (KeptDestination) and ends byte for byte as a new image would: the store path clears it
// first, the memory path rewrites every stored byte and clears the blocks a cancel leaves
// unreached. Where the pixels are whole bytes, each block is turned straight from the source's
// pixel memory into the destination's in small tiles, by the kernels of the CPU path
// (OrthogonalKernels); the store path stays as the reference and takes the packed formats and
// memory type 8.
#include <algorithm>
#include <cstdint>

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

constexpr int kBlock = 256;

// Bytes for the rectangle's row segment: its 32-bit-aligned length at the bits a pixel takes in
// a row, plus a spare word.
bool AllocateRun(ByteScratch& row, const PRuda& source, const RECT& rect) {
    const int storedBits = ruda::QueryFormat(source.GetImageType())->storedBits;
    const int64_t bits = static_cast<int64_t>(rect.right - rect.left) * storedBits;
    return row.AllocateSigned((bits + 63) / 32 * 4);
}

// Source rows top + i, from the last to the first, each reversed (pixel right - 1 first) into
// destination column px + i, rows py .. py + n - 1.
int RotateBlockLeft(const PRuda& source, PRuda& destination, POINT point, const RECT& rect) {
    const int n = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    ByteScratch row;
    ByteScratch work;
    // The store's reversed read may use a whole stored row of the source as its working space.
    if (!AllocateRun(row, source, rect) || !work.AllocateSigned(source.GetLineBytes())) {
        return 0;
    }
    for (int i = h - 1; i >= 0; --i) {
        source.GetRevHorLine(rect.left, rect.right - 1, rect.top + i, row.get(), work.get());
        destination.PutVerLine(point.x + i, point.y, point.y + n - 1, row.get());
    }
    return 1;
}

// Source rows top + i, from the last to the first, in normal order into destination column
// px + h - 1 - i, rows py .. py + n - 1.
int RotateBlockRight(const PRuda& source, PRuda& destination, POINT point, const RECT& rect) {
    const int n = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    ByteScratch row;
    if (!AllocateRun(row, source, rect)) return 0;
    for (int i = h - 1; i >= 0; --i) {
        source.GetHorLine(rect.left, rect.right - 1, rect.top + i, row.get());
        destination.PutVerLine(point.x + h - 1 - i, point.y, point.y + n - 1, row.get());
    }
    return 1;
}

int QuarterTurn(PRuda* source, PRuda* destination, bool left, ProgressCallback callback,
                int32_t start, int32_t end) {
    // The destination is emptied before the source is read: the two must be different objects.
    if (!source || !destination || destination == source) return 0;
    DestinationShape shape = ShapeOf(*source);
    std::swap(shape.width, shape.height);
    KeptDestination kept;
    if (source->GetMemType() == ruda::kMemNoDirectAccess || !kept.Make(*destination, shape) ||
        destination->GetMemType() == ruda::kMemNoDirectAccess) {
        destination->DeleteImage(1);
        return 0;
    }
    if (!CopyPalette(*source, *destination)) {
        destination->DeleteImage(1);
        return 0;
    }

    const int wd = destination->GetImageWidth();   // the source's height
    const int hd = destination->GetImageHeight();  // the source's width
    const uint32_t blocksAcross = (static_cast<uint32_t>(wd) + kBlock - 1) / kBlock;
    const uint32_t blocksDown = (static_cast<uint32_t>(hd) + kBlock - 1) / kBlock;
    const int bytesPerPixel = ruda::QueryFormat(source->GetImageType())->bytesPerPixel;
    PixelMemory from;
    const bool inMemory =
        !testing::StoreRowsForced() && bytesPerPixel && from.Open(*source) && kept.Rows();
    const TurnBlockFn turnBlock =
        inMemory ? OrthogonalKernelsFor(vivi_common::ActiveCpuPath()).turn[bytesPerPixel] : nullptr;
    // The store writes only the pixels of each column: a kept block starts from zeros.
    if (!inMemory) kept.StartFromZeros();
    const vivi_common::RowView& sourceRows = from.Rows();
    const vivi_common::RowView& destinationRows = kept.Rows();
    const size_t pixelBytes = static_cast<size_t>(wd) * static_cast<size_t>(bytesPerPixel);

    Progress progress(callback, start, end);

    RECT bounds;
    SetRect(&bounds, 0, 0, hd, wd);
    // Blocks in rows from the destination's bottom, left to right in each. Each writes a
    // rectangle of its own, 256 pixels wide, so that even packed pixels share no byte across
    // blocks and the blocks may go out over the lanes.
    const int32_t blocks = static_cast<int32_t>(blocksAcross * blocksDown);
    int lanes = LanesFor(blocks);
    if (inMemory) kept.Prepare(lanes, blocks);
    // Block k: its place in the destination and its source rectangle.
    const auto place = [&](int32_t k, int* x0, POINT* point, RECT* rect) {
        const int y0 = static_cast<int>(static_cast<uint32_t>(k) / blocksAcross) * kBlock;
        *x0 = static_cast<int>(static_cast<uint32_t>(k) % blocksAcross) * kBlock;
        // Block row y0 / 256 ends y0 rows above the destination's bottom.
        *point = {*x0, std::max(0, hd - y0 - kBlock)};
        RECT unclipped;
        if (left) {
            SetRect(&unclipped, y0, *x0, y0 + kBlock, *x0 + kBlock);
        } else {
            SetRect(&unclipped, hd - y0 - kBlock, wd - *x0 - kBlock, hd - y0, wd - *x0);
        }
        IntersectRect(rect, &unclipped, &bounds);
    };
    const int32_t turned = RunUnits(progress, blocks, lanes, [&](int, int32_t k) {
        int x0;
        POINT point;
        RECT rect;
        place(k, &x0, &point, &rect);
        const int columns = rect.right - rect.left;  // destination rows py .. py + columns - 1
        if (inMemory) {
            const TurnBlock block{rect.left, rect.top, columns, rect.bottom - rect.top,
                                  point.x,   point.y};
            turnBlock(left, sourceRows, destinationRows, block);
            // the padding of these rows, after the last block across
            if (x0 + kBlock >= wd)
                kept.Clear(StoredArea{point.y, point.y + columns - 1, pixelBytes});
        } else {
            const int done = left ? RotateBlockLeft(*source, *destination, point, rect)
                                  : RotateBlockRight(*source, *destination, point, rect);
            if (!done) return false;
        }
        kept.Mark(k);
        return true;
    });
    if (!turned) {
        // Every block no lane reached is cleared, padding included after the last across (the
        // store path marks no block: its kept block was cleared first).
        if (inMemory) {
            kept.ClearUnreached(blocks, [&](int32_t k) {
                int x0;
                POINT point;
                RECT rect;
                place(k, &x0, &point, &rect);
                const size_t from = static_cast<size_t>(x0) * bytesPerPixel;
                const size_t to = x0 + kBlock >= wd
                                      ? StoredArea::kRowEnd
                                      : static_cast<size_t>(x0 + kBlock) * bytesPerPixel;
                return StoredArea{point.y, point.y + (rect.right - rect.left) - 1, from, to};
            });
        }
        return 0;
    }

    BITMAPINFOHEADER* header = destination->GetBIH();
    if (header) std::swap(header->biXPelsPerMeter, header->biYPelsPerMeter);
    return 1;
}

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL RotateImageLeft(PRuda* source, PRuda* destination,
                                                      ProgressCallback callback, int32_t start,
                                                      int32_t end) {
    return vivi::QuarterTurn(source, destination, true, callback, start, end);
}

extern "C" VIVI_API int32_t VIVI_CALL RotateImageRight(PRuda* source, PRuda* destination,
                                                       ProgressCallback callback, int32_t start,
                                                       int32_t end) {
    return vivi::QuarterTurn(source, destination, false, callback, start, end);
}
