#include "core/destination.h"

namespace vivi {

int RecreateImage(PRuda& destination, const DestinationShape& shape) {
    destination.DeleteImage(1);
    return destination.CreateImage(shape.type, shape.width, shape.height, shape.paletteColours,
                                   nullptr, shape.dpmX, shape.dpmY, shape.memType, 0, 0);
}

DestinationShape ShapeOf(const PRuda& source) {
    const BITMAPINFOHEADER* header = source.GetBIH();
    DestinationShape shape{};
    shape.type = source.GetImageType();
    shape.width = source.GetImageWidth();
    shape.height = source.GetImageHeight();
    shape.paletteColours = header ? static_cast<int>(header->biClrUsed) : 0;
    shape.dpmX = header ? header->biXPelsPerMeter : 0;
    shape.dpmY = header ? header->biYPelsPerMeter : 0;
    shape.memType = ruda::kMemDefault;
    return shape;
}

bool CopyPalette(const PRuda& source, PRuda& destination) {
    const ruda::FormatInfo* format = ruda::QueryFormat(source.GetImageType());
    if (!format || !format->paletteMax) return true;
    HPALETTE palette = source.GetPalette(nullptr);
    if (!palette) return false;  // a palette image always has entries: the handle was not made
    const int copied = destination.SetPalette(palette, 1);
    DeleteObject(palette);
    return copied > 0;
}

}  // namespace vivi
