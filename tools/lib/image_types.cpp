// Image type facts and the size check shared by the decoders.
#include "lib/image_types.h"

#include <string>

#include "lib/errors.h"
#include "lib/size_limit.h"

namespace vivi::tool {

void CheckImageSize(int64_t width, int64_t height, int type) {
    // Comes before the cast of height to uint64_t below, which would turn a negative side into a
    // huge number.
    if (width < 1 || height < 1) {
        throw Error("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels has no area");
    }
    // Both are at most 2^32 here, so the product of the row bytes (< 2^38) and the height
    // cannot overflow 64 bits.
    if (width > INT32_MAX || height > INT32_MAX) {
        throw Error("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is too large");
    }
    const uint64_t bytes = StoredRowBytes(width, type) * static_cast<uint64_t>(height);
    // A size exactly at the limit passes. The test is on the bytes of all stored rows, so the same
    // width and height can pass for one type and be refused for a type with longer rows.
    if (bytes > ImageByteLimit()) {
        throw Error("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels (" + TypeName(type) + ") needs " + std::to_string(bytes) +
                    " bytes, more than " + LimitText());
    }
}

void CreateOrThrow(PRuda& image, int type, int width, int height,
                   const std::vector<RGBQUAD>& palette, int dpmX, int dpmY, bool toFill) {
    CheckImageSize(width, height, type);
    // A palette type given no palette asks for TypeMaxPalette entries and passes null colours; a
    // given palette sets the count by its own length. Other types ask for 0 entries.
    const int entries = IsPaletteType(type) ? (palette.empty() ? TypeMaxPalette(type)
                                                               : static_cast<int>(palette.size()))
                                            : 0;
    const RGBQUAD* colours = palette.empty() ? nullptr : palette.data();
    const int made = toFill ? ruda::CreateImageToFill(&image, type, width, height, entries, colours,
                                                      dpmX, dpmY, ruda::kMemDefault)
                            : image.CreateImage(type, width, height, entries, colours, dpmX, dpmY,
                                                ruda::kMemDefault, 0, 0);
    if (!made) {
        throw Error("the image store could not create a " + std::to_string(width) + " x " +
                    std::to_string(height) + " image of type " + std::to_string(type));
    }
}

std::vector<RGBQUAD> PaletteOf(const PRuda& image) {
    // A negative count is clamped before the cast to size_t, where -1 would become an enormous
    // length.
    std::vector<RGBQUAD> palette(static_cast<size_t>(std::max(0, image.GetPaletteSize())));
    if (!palette.empty()) {
        const int got = image.GetPaletteColours(palette.data(), static_cast<int>(palette.size()));
        // Keeps only the entries the store reported as copied, so no zero-filled tail is returned
        // as colours.
        palette.resize(static_cast<size_t>(std::max(0, got)));
    }
    return palette;
}

}  // namespace vivi::tool
