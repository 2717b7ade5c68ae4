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
// refused); 1- and 4-bit images go through the store's GetPixel and SetPixel. Progress: one unit
// per destination row, the value reported not limited to the end of the range.

#include "core/destination.h"
#include "core/parallel.h"
#include "core/pixel_memory.h"
#include "core/progress.h"
#include "rotate/bilinear_kernels.h"
#include "rotate/rotate_kernels.h"
#include "rotate/rotation_geometry.h"
#include "vivi.h"

namespace vivi {
namespace {

// Keeps a destination of the source's type and the turned size as it is; empties and creates
// any other. Returns false when creation fails.
bool PrepareDestination(const PRuda& source, PRuda& destination, RotatedExtent size) {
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

// Hands the source's palette over and fills the destination with the background. False when
// the palette could not be handed over or the fill failed.
bool FillBackground(const PRuda& source, PRuda& destination, uint64_t background) {
    if (!ruda::QueryFormat(source.GetImageType())->paletteMax) {
        return destination.Clear(background) != 0;
    }
    HPALETTE palette = source.GetPalette(nullptr);
    if (!palette) return false;  // a palette image always has entries: the handle was not made
    const UINT index =
        GetNearestPaletteIndex(palette, static_cast<COLORREF>(background & 0xFFFFFFFFu));
    const int copied = destination.SetPalette(palette, 1);
    DeleteObject(palette);
    return copied > 0 && destination.Clear(static_cast<uint64_t>(index)) != 0;
}

// Both images' pixel memory, released source first on every way out.
struct LockedImages {
    PixelMemory source;
    PixelMemory destination;
    ~LockedImages() {
        source.Release();
        destination.Release();
    }
};

// Returns false when cancelled.
bool RotateNearest(const NearestMapping& mapping, int32_t height, const PRuda& source,
                   PRuda& destination, const LockedImages* memory, int bytesPerPixel,
                   Progress& progress) {
    RowMemory sourceRows{};
    RowMemory destinationRows{};
    if (memory) {
        sourceRows = memory->source.Rows();
        destinationRows = memory->destination.Rows();
    }
    // Each destination row is written by its own work alone, so rows go out over the lanes.
    return RunRows(height, LanesFor(height), progress, [&](int, int32_t y) {
        const NearestRowPlan plan = PlanNearestRow(mapping, y);
        if (memory) {
            NearestRow(mapping, plan, sourceRows, destinationRows.Row(y), bytesPerPixel);
        } else {
            // Packed pixels: one store call per pixel read and per pixel written.
            int64_t u = plan.u;
            int64_t v = plan.v;
            for (int32_t x = plan.span.first; x < plan.span.end; ++x) {
                const int32_t sx = mapping.cx + static_cast<int32_t>(ScaleDown(u));
                const int32_t sy = mapping.cy + static_cast<int32_t>(ScaleDown(v));
                destination.SetPixel(x, y, source.GetPixel(sx, sy, nullptr));
                u += mapping.c;
                v += mapping.s;
            }
        }
    });
}

// Returns false when cancelled.
bool RotateBilinear(const BilinearMapping& mapping, int32_t height, const LockedImages& memory,
                    int bytesPerPixel, Progress& progress) {
    const RowMemory& sourceRows = memory.source.Rows();
    const RowMemory& destinationRows = memory.destination.Rows();
    // The interior of each row on a vector kernel where the processor has one for the layout.
    const BilinearInterior interior = BilinearInteriorFor(bytesPerPixel);
    return RunRows(height, LanesFor(height), progress, [&](int, int32_t y) {
        BilinearRow(mapping, y, sourceRows, destinationRows.Row(y), bytesPerPixel, interior);
    });
}

}  // namespace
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

    if (!PrepareDestination(*source, *destination, size)) return 0;
    if (!FillBackground(*source, *destination, background)) return 0;

    // 1- and 4-bit images have no byte-addressable pixels (bytesPerPixel 0).
    const ruda::FormatInfo& format = *ruda::QueryFormat(source->GetImageType());
    const bool bilinear = smooth != 0 && format.mixable;
    const int bytesPerPixel = format.bytesPerPixel;
    if (source->GetMemType() == ruda::kMemNoDirectAccess ||
        destination->GetMemType() == ruda::kMemNoDirectAccess)
        return 0;

    LockedImages memory;
    if (bytesPerPixel > 0) {
        // A block that cannot be addressed (no memory, or a lock that gives no address) fails the
        // call rather than being written through; whatever was locked is released on return.
        if (!memory.source.Open(*source)) return 0;
        if (!memory.destination.Open(*destination)) return 0;
    }

    Progress progress(callback, start, end, Progress::Limit::kNone);
    progress.Begin(static_cast<uint32_t>(size.height));
    bool completed;
    if (bilinear && IsBilinearLayout(bytesPerPixel)) {
        const BilinearMapping mapping = BilinearMappingFor(width, height, reduced);
        completed = RotateBilinear(mapping, size.height, memory, bytesPerPixel, progress);
    } else {
        // Pixel widths that bilinear sampling has no layout for are sampled nearest rather than
        // left as background.
        const NearestMapping mapping = NearestMappingFor(width, height, reduced);
        completed = RotateNearest(mapping, size.height, *source, *destination,
                                  bytesPerPixel > 0 ? &memory : nullptr, bytesPerPixel, progress);
    }
    if (!completed) return 0;
    progress.Finish();
    return 1;
}
