/*
 * Readies the image an operation writes into, so that a reused block ends up with the same bytes
 * as a new one. KeepOrRecreate decides between reuse and creation, and KeptDestination::Make
 * builds on it by opening the pixel memory and recording which of the two happened. That record
 * decides whether StartFromZeros does anything, since a new image is zeros already. BackgroundRow
 * must have had a successful Prepare before its fills, which then use only what it captured.
 */
#include "core/destination.h"

#include <cstring>

#include "core/pixel_memory.h"

namespace vivi {

int RecreateImage(PRuda& destination, const DestinationShape& shape) {
    // The old image is given up first, so a failed creation does not bring it back.
    destination.DeleteImage(1);
    return destination.CreateImage(shape.type, shape.width, shape.height, shape.paletteColours,
                                   nullptr, shape.dpmX, shape.dpmY, shape.memType, 0, 0);
}

Prepared KeepOrRecreate(PRuda& destination, const DestinationShape& shape) {
    const bool fits =
        !destination.IsEmpty() && destination.GetImageType() == shape.type &&
        destination.GetImageWidth() == shape.width &&
        destination.GetImageHeight() == shape.height && destination.GetMemType() == shape.memType &&
        shape.memType != ruda::kMemMovable && shape.memType != ruda::kMemNoDirectAccess;
    // From here a null header also stands for a destination that does not fit.
    BITMAPINFOHEADER* header = fits ? destination.GetBIH() : nullptr;
    // A new palette image would get a ramp of the shape's count of entries (or of the type's
    // maximum for a count of 0, which is left to a real creation).
    const ruda::FormatInfo* format = ruda::QueryFormat(shape.type);
    const bool palette = format && format->paletteMax > 0;
    // The upper bound keeps the loop below inside ramp, which has 256 entries.
    if (header && (!palette || (shape.paletteColours > 0 && shape.paletteColours <= 256))) {
        bool ready = true;
        if (palette) {
            RGBQUAD ramp[256];
            for (int i = 0; i < shape.paletteColours; ++i) {
                // Sixteen entries step by 17 (0, 17, ... 255) and two give 0 and 255; a single
                // entry is set to 0, as the division would be by zero.
                const int level =
                    shape.paletteColours > 1 ? i * 255 / (shape.paletteColours - 1) : 0;
                const BYTE v = static_cast<BYTE>(level);
                ramp[static_cast<size_t>(i)] = RGBQUAD{v, v, v, 0};
            }
            ready =
                destination.SetPaletteColours(ramp, shape.paletteColours) == shape.paletteColours;
        }
        // If the store took fewer entries than asked, the block is not kept and the call falls
        // through to a real creation.
        if (ready) {
            header->biXPelsPerMeter = shape.dpmX;
            header->biYPelsPerMeter = shape.dpmY;
            return Prepared::kKept;
        }
    }
    return RecreateImage(destination, shape) ? Prepared::kCreated : Prepared::kFailed;
}

void ClearStoredRows(const PRuda& image, int first, int last, size_t fromByte) {
    if (last < first) return;
    PixelMemory memory;
    if (!memory.Open(image)) return;
    const vivi_common::RowView& rows = memory.Rows();
    const size_t lineBytes = static_cast<size_t>(rows.lineBytes);
    if (fromByte >= lineBytes) return;
    if (fromByte == 0) {  // whole rows: one run of memory, the bottom one (last) first
        // Rows lie bottom first, so the highest row number has the lowest address: with height 10,
        // rows 2 to 4 start 7, 6 and 5 lines in, and the run begins at row 4.
        std::memset(rows.Row(last), 0, lineBytes * static_cast<size_t>(last - first + 1));
        return;
    }
    for (int y = first; y <= last; ++y)
        std::memset(rows.Row(y) + fromByte, 0, lineBytes - fromByte);
}

bool KeptDestination::Make(PRuda& destination, const DestinationShape& shape) {
    // Given up before the destination's block may be deleted, so that Rows() does not go on
    // describing the old one.
    memory_.Release();
    kept_ = false;
    const Prepared made = KeepOrRecreate(destination, shape);
    if (made == Prepared::kFailed) return false;
    if (memory_.Open(destination)) {
        kept_ = made == Prepared::kKept;
        return true;
    }
    // A new image may lack addressable memory; a kept block must have it.
    if (made == Prepared::kCreated) return true;
    // Only a kept block gets here; kept_ stays false, so its replacement counts as new, and it may
    // lack addressable memory too.
    if (!RecreateImage(destination, shape)) return false;
    memory_.Open(destination);
    return true;
}

void KeptDestination::StartFromZeros() {
    if (kept_) Clear(StoredArea{0, memory_.Rows().height - 1});
}

void KeptDestination::Clear(const StoredArea& area) const {
    const vivi_common::RowView& rows = memory_.Rows();
    if (!rows || area.last < area.first) return;
    const size_t lineBytes = static_cast<size_t>(rows.lineBytes);
    // Cutting kRowEnd to the line length, then testing fromByte against it, keeps the unsigned
    // difference below from wrapping.
    const size_t to = area.toByte < lineBytes ? area.toByte : lineBytes;
    if (area.fromByte >= to) return;
    if (area.fromByte == 0 &&
        to == lineBytes) {  // whole rows: one run, the bottom one (last) first
        std::memset(rows.Row(area.last), 0,
                    lineBytes * static_cast<size_t>(area.last - area.first + 1));
        return;
    }
    for (int32_t y = area.first; y <= area.last; ++y)
        std::memset(rows.Row(y) + area.fromByte, 0, to - area.fromByte);
}

DestinationShape ShapeOf(const PRuda& source) {
    const BITMAPINFOHEADER* header = source.GetBIH();
    DestinationShape shape{};
    shape.type = source.GetImageType();
    shape.width = source.GetImageWidth();
    shape.height = source.GetImageHeight();
    // A biClrUsed of 0 passes through as 0, with which KeepOrRecreate creates a palette image
    // afresh.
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

bool BackgroundRow::Prepare(PRuda& image, const vivi_common::RowView& rows, uint64_t value) {
    const ruda::FormatInfo* format = ruda::QueryFormat(image.GetImageType());
    if (!format || format->bytesPerPixel <= 0 || !rows || rows.width < 1 || rows.height < 1)
        return false;
    pixelBytes_ = static_cast<size_t>(format->bytesPerPixel);
    width_ = rows.width;
    const size_t used = pixelBytes_ * static_cast<size_t>(width_);
    const size_t lineBytes = static_cast<size_t>(rows.lineBytes);
    // The first test keeps the subtraction from wrapping, the second bounds the copy into
    // padding_. Five 3-byte pixels use 15 bytes of a 16-byte line, leaving 1.
    if (lineBytes < used || lineBytes - used > sizeof padding_) return false;
    uint8_t* first = rows.Row(0);
    paddingBytes_ = lineBytes - used;
    std::memcpy(padding_, first + used, paddingBytes_);
    // The store alone knows how a value is stored: let it write one pixel, then restore it.
    uint8_t saved[8];
    std::memcpy(saved, first, pixelBytes_);
    if (!image.SetPixel(0, 0, value)) return false;
    for (size_t at = 0; at < kPatternBytes; at += pixelBytes_)
        std::memcpy(pattern_ + at, first, pixelBytes_);
    std::memcpy(first, saved, pixelBytes_);
    return true;
}

void BackgroundRow::FillPixels(uint8_t* row, int32_t first, int32_t end) const {
    if (end <= first) return;
    uint8_t* out = row + static_cast<size_t>(first) * pixelBytes_;
    size_t left = static_cast<size_t>(end - first) * pixelBytes_;
    // The tail is 1 to 1536 bytes: 600 pixels of 3 bytes make 1800, one whole block and then 264.
    for (; left > kPatternBytes; left -= kPatternBytes, out += kPatternBytes)
        std::memcpy(out, pattern_, kPatternBytes);
    std::memcpy(out, pattern_, left);
}

void BackgroundRow::FillFrom(uint8_t* row, int32_t first) const {
    // With first equal to the width this writes nothing, and only the padding is set.
    FillPixels(row, first, width_);
    std::memcpy(row + static_cast<size_t>(width_) * pixelBytes_, padding_, paddingBytes_);
}

}  // namespace vivi
