// RotateImage: an image of any type turned by any whole number of degrees into a destination
// sized for the turned picture. A positive angle turns counter-clockwise as displayed. The area
// that the picture does not cover keeps the background: the caller's 64-bit pixel value, or for
// palette images the palette index nearest to the colour reference in its low 32 bits. The
// source is left unchanged.
//
// An angle of exactly 180 (as given, before reduction) is handed to RotateImage180. Otherwise the
// destination is reused when it already has the source's type and the turned size, and created
// afresh (with the source's resolution and memory type) when it does not. Sampling is nearest
// neighbour, or bilinear when asked for and the type allows mixing values (24-bit colour, 8-bit
// gray and the types above 7); bilevel, palette, 15- and 16-bit packed colour and 32-bit colour
// with an unused byte are always sampled nearest. Images of 8 or more bits a pixel are read and
// written directly in their pixel memory (memory type 1 locked for the whole call, memory type 8
// refused); each destination row's work writes both the picture and the background around it,
// so that the background costs no separate pass. 1- and 4-bit images are filled with the
// background first and then go through the store's GetPixel and SetPixel. Every stored byte,
// row padding included, is what clearing the destination to the background and then drawing
// would give, also after a cancel or a refusal. Progress: one unit per destination row, the
// value reported not limited to the end of the range.

#include <algorithm>
#include <cstdint>

#include "core/destination.h"
#include "core/parallel.h"
#include "core/pixel_memory.h"
#include "core/progress.h"
#include "core/test_switches.h"
#include "rotate/bilinear_kernels.h"
#include "rotate/rotate_kernels.h"
#include "rotate/rotation_geometry.h"
#include "rotate/turn_rows.h"
#include "vivi.h"

namespace vivi {

bool PrepareTurnDestination(const PRuda& source, PRuda& destination, RotatedExtent size) {
    DestinationShape shape{};
    shape.type = source.GetImageType();
    shape.width = size.width;
    shape.height = size.height;
    shape.paletteColours = 0;  // the palette, if any, is set afterwards
    shape.dpmX = source.GetDpmX();
    shape.dpmY = source.GetDpmY();
    shape.memType = source.GetMemType();
    if (destination.IsEmpty()) {
        return destination.CreateImage(shape.type, shape.width, shape.height, shape.paletteColours,
                                       nullptr, shape.dpmX, shape.dpmY, shape.memType, 0, 0) != 0;
    }
    if (destination.GetImageType() == shape.type && destination.GetImageWidth() == size.width &&
        destination.GetImageHeight() == size.height) {
        return true;
    }
    return RecreateImage(destination, shape) != 0;
}

bool HandOverTurnPalette(const PRuda& source, PRuda& destination, uint64_t background,
                         uint64_t* fill) {
    *fill = background;
    if (!ruda::QueryFormat(source.GetImageType())->paletteMax) return true;
    HPALETTE palette = source.GetPalette(nullptr);
    if (!palette) return false;  // a palette image always has entries: the handle was not made
    const UINT index =
        GetNearestPaletteIndex(palette, static_cast<COLORREF>(background & 0xFFFFFFFFu));
    DeleteObject(palette);
    *fill = index;
    return CopyPalette(source, destination);
}

namespace {

// Both images' pixel memory, released source first on every way out.
struct LockedImages {
    PixelMemory source;
    PixelMemory destination;
    ~LockedImages() {
        source.Release();
        destination.Release();
    }
};

// Rows drawn together when each row writes its own background: a group of destination rows is
// drawn a narrow column tile at a time, so that the source pixels one tile of a row reads are
// still in the first-level caches, and their pages in the first-level translation buffer, for
// the same tile of the next rows. Drawn whole, one row of a turn crosses thousands of source
// rows, more than a core's caches hold until the next row comes back to them. Every pixel is
// worked out from its own column, so the bytes are the same however the rows are cut. The
// sizes were tuned on 6000 x 4000 turns by 30 degrees (bench/peers).
constexpr int32_t kRowGroup = 32;
constexpr int32_t kTileBytes = 96;

// Columns in a tile for pixels of the given size: about kTileBytes of a destination row, a
// whole number of the vector kernels' groups of four.
int32_t TileColumns(int bytesPerPixel) {
    return std::max<int32_t>(4, kTileBytes / bytesPerPixel / 4 * 4);
}

// Draws every row of the destination's pixel memory over the lanes: plan(y) gives row y's plan
// (its drawn run as .span), and draw(plan, row, first, end) draws the planned row's columns
// first .. end - 1 that lie in its run. With a background row, the same work writes the
// background over the rest of each row, padding included, so that the stored bytes are those of
// clearing the whole image first and drawing over it, without a pass over all of it on one
// thread; on a cancel the rows that no lane reached are then filled afterwards, as the clear
// would have left them. Without one the destination is already cleared, and rows are drawn one
// by one, each whole before its report. Reports Begin, a unit per row and Finish; returns the
// export's result.
template <typename Plan, typename Draw>
int32_t DrawRows(int32_t height, int lanes, const RowMemory& rows, const BackgroundRow* background,
                 int32_t tileColumns, bool reported, Progress& progress, Plan plan, Draw draw) {
    if (!background) {
        return RunUnits(progress, height, lanes, [&](int, int32_t y) {
            const auto p = plan(y);
            draw(p, rows.Row(y), p.span.first, p.span.end);
        });
    }
    UnitsDone done;
    if (!done.Prepare(lanes, height)) lanes = 1;  // without flags the rows go in order on one
    // On one lane with reports (the done-row flags refused), rows are drawn one at a time, so
    // that a cancel leaves no row after the cancelling report drawn, as there was no pool.
    const int32_t group = lanes > 1 || !reported ? kRowGroup : 1;
    using RowPlan = decltype(plan(0));
    const int32_t result = RunUnits(
        progress, height, lanes,
        [&](int, int32_t y) {
            if (y % group != 0) return;  // drawn with the group's first row
            const int32_t count = std::min(group, height - y);
            RowPlan plans[kRowGroup];
            int32_t first = INT32_MAX;
            int32_t end = INT32_MIN;
            for (int32_t i = 0; i < count; ++i) {
                plans[i] = plan(y + i);
                if (plans[i].span.end <= plans[i].span.first) continue;
                first = std::min(first, plans[i].span.first);
                end = std::max(end, plans[i].span.end);
            }
            for (int32_t x = first; x < end;) {
                const int32_t tileEnd = end - x > tileColumns ? x + tileColumns : end;
                for (int32_t i = 0; i < count; ++i)
                    draw(plans[i], rows.Row(y + i), x, tileEnd);
                x = tileEnd;
            }
            for (int32_t i = 0; i < count; ++i) {
                uint8_t* row = rows.Row(y + i);
                const ColumnSpan span = plans[i].span;
                background->FillPixels(row, 0, span.first);
                background->FillFrom(row, span.end);
                done.Mark(y + i);
            }
        },
        group);
    if (!result) {
        for (int32_t y = 0; y < height; ++y)
            if (!done.Done(y)) background->FillFrom(rows.Row(y), 0);
    }
    return result;
}

// Images already filled with the background, through the store: one call per pixel read and per
// pixel written (GetPixel and SetPixel for 1- and 4-bit pixels, one-pixel runs for wider ones,
// whose values may not fit GetPixel's 32 bits). Returns the export's result.
int32_t RotateThroughStore(const NearestMapping& mapping, int32_t height, const PRuda& source,
                           PRuda& destination, Progress& progress) {
    const bool packed = ruda::QueryFormat(source.GetImageType())->bytesPerPixel == 0;
    // Each destination row is written by its own work alone, so rows go out over the lanes.
    return RunUnits(progress, height, LanesFor(height), [&](int, int32_t y) {
        const NearestRowPlan plan = PlanNearestRow(mapping, y);
        int64_t u = plan.u;
        int64_t v = plan.v;
        uint8_t pixel[8];
        for (int32_t x = plan.span.first; x < plan.span.end; ++x) {
            const int32_t sx = mapping.cx + static_cast<int32_t>(ScaleDownBy(u, mapping.shift));
            const int32_t sy = mapping.cy + static_cast<int32_t>(ScaleDownBy(v, mapping.shift));
            if (packed) {
                destination.SetPixel(x, y, source.GetPixel(sx, sy, nullptr));
            } else if (source.GetHorLine(sx, sx, sy, pixel)) {
                destination.PutHorLine(x, x, y, pixel);
            }
            u += mapping.c;
            v += mapping.s;
        }
    });
}

}  // namespace

int32_t DrawTurn(PRuda* source, PRuda* destination, const TurnPlan& plan, ProgressCallback callback,
                 int32_t start, int32_t end) {
    // 1- and 4-bit images have no byte-addressable pixels (bytesPerPixel 0).
    const ruda::FormatInfo& format = *ruda::QueryFormat(source->GetImageType());
    const bool bilinear = plan.bilinear;
    const int bytesPerPixel = format.bytesPerPixel;
    const RotatedExtent size = plan.size;
    const uint64_t fill = plan.fill;
    const bool refused = source->GetMemType() == ruda::kMemNoDirectAccess ||
                         destination->GetMemType() == ruda::kMemNoDirectAccess;
    const int lanes = LanesFor(size.height);
    // The destination is filled with the background before any row is drawn where the rows
    // cannot write it themselves (packed pixels, a refused image), and on one lane with a
    // callback: there the host may look at the destination at every report, and a cancel must
    // leave it as the cancelling report showed it, rows not yet drawn as background. Everywhere
    // else each row's work writes its own background.
    // Nearest sampling through the store's pixel calls, for every type under the test switch
    // that forces the store's rows (vivi::testing::StoreRowsForced): the reference for the
    // direct-memory rows.
    const bool throughStore = bytesPerPixel == 0 || (!bilinear && testing::StoreRowsForced());
    const bool clearFirst = throughStore || refused || (callback && lanes <= 1);
    if (clearFirst && !destination->Clear(fill)) return 0;
    if (refused) return 0;

    Progress progress(callback, start, end, Progress::Limit::kNone);
    if (throughStore) {
        return RotateThroughStore(plan.nearest, size.height, *source, *destination, progress);
    }

    BackgroundRow backgroundRow;
    {
        // A block that cannot be addressed (no memory, or a lock that gives no address) fails
        // the call rather than being written through, the destination left filled with the
        // background all the same; whatever was locked is released first.
        LockedImages memory;
        if (memory.source.Open(*source) && memory.destination.Open(*destination)) {
            const RowMemory& sourceRows = memory.source.Rows();
            const RowMemory& destinationRows = memory.destination.Rows();
            if (!clearFirst && !backgroundRow.Prepare(*destination, destinationRows, fill))
                return 0;
            const BackgroundRow* rowBackground = clearFirst ? nullptr : &backgroundRow;
            if (bilinear && IsBilinearLayout(bytesPerPixel)) {
                const BilinearMapping& mapping = plan.bilinearMapping;
                // The interior of each row on a vector kernel where the CPU path has one.
                const BilinearInterior interior =
                    BilinearKernelsFor(vivi_common::ActiveCpuPath()).InteriorFor(bytesPerPixel);
                return DrawRows(
                    size.height, lanes, destinationRows, rowBackground, TileColumns(bytesPerPixel),
                    callback != nullptr, progress,
                    [&](int32_t y) {
                        return PlanBilinearRow(mapping, y, sourceRows, interior != nullptr);
                    },
                    [&](const BilinearRowPlan& plan, uint8_t* row, int32_t first, int32_t end) {
                        BilinearColumns(mapping, plan, sourceRows, row, bytesPerPixel, first, end,
                                        interior);
                    });
            } else {
                // Pixel widths that bilinear sampling has no layout for are sampled nearest
                // rather than left as background.
                const NearestMapping& mapping = plan.nearest;
                return DrawRows(
                    size.height, lanes, destinationRows, rowBackground, TileColumns(bytesPerPixel),
                    callback != nullptr, progress,
                    [&](int32_t y) { return PlanNearestRow(mapping, y); },
                    [&](const NearestRowPlan& plan, uint8_t* row, int32_t first, int32_t end) {
                        NearestRow(mapping, NearestRowPart(mapping, plan, first, end), sourceRows,
                                   row, bytesPerPixel);
                    });
            }
        }
    }
    if (!clearFirst) destination->Clear(fill);
    return 0;
}

}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL RotateImage(PRuda* source, PRuda* destination, int32_t angle,
                                                  int32_t smooth, uint64_t background,
                                                  ProgressCallback callback, int32_t start,
                                                  int32_t end) {
    using namespace vivi;
    if (!source || source->IsEmpty()) return 0;
    // The destination is emptied or cleared before the source is read: it must be another image.
    if (!destination || destination == source) return 0;
    if (angle == 180) return RotateImage180(source, destination, callback, start, end);

    if (!RotationTablesBuilt()) InitRotationTables();
    const int32_t width = source->GetImageWidth();
    const int32_t height = source->GetImageHeight();
    const int32_t reduced = ReduceAngle(angle);
    const RotatedExtent size = RotatedSize(width, height, reduced);

    if (!PrepareTurnDestination(*source, *destination, size)) return 0;
    TurnPlan plan{};
    plan.size = size;
    plan.bilinear = smooth != 0 && ruda::QueryFormat(source->GetImageType())->mixable;
    plan.nearest = NearestMappingFor(width, height, reduced);
    plan.bilinearMapping = BilinearMappingFor(width, height, reduced);
    if (!HandOverTurnPalette(*source, *destination, background, &plan.fill)) return 0;
    return DrawTurn(source, destination, plan, callback, start, end);
}
