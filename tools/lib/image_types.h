// The tool's view of the store's image types 0..10: names, and the facts of the store's format
// query (ruda::QueryFormat) in the forms the codecs use, and the size check that every decoder
// runs before it allocates anything.
#ifndef VIVI_TOOLS_IMAGE_TYPES_H
#define VIVI_TOOLS_IMAGE_TYPES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ruda/ruda.h"

namespace vivi::tool {

using ImagePtr = std::unique_ptr<PRuda>;

inline ImagePtr NewImage() {
    return std::make_unique<PRuda>();
}

constexpr int kTypeCount = ruda::kImageTypeCount;

// "8-bit palette index" and the like; "unknown" outside 0..10.
const char* TypeName(int type);
int TypeBits(int type);        // GetBitCount's bits a pixel (15 for kRgb555); 0 outside 0..10
int TypeMaxPalette(int type);  // the palette's maximum entries; 0 without a palette
bool IsPaletteType(int type);  // kBilevel, kPalette4, kPalette8
bool IsGrayType(int type);     // kGray8, kGray16

// Throws Error("image of W x H ... is too large" / "width 0 ...") unless an image of this type and
// size is one the tool will create (within ImageByteLimit(), lib/size_limit.h). All arithmetic is
// 64-bit, so any int pair is safe to pass.
void CheckImageSize(int64_t width, int64_t height, int type);

// Bytes of a stored row of this type and width (padded to a multiple of 4), in 64 bits.
uint64_t StoredRowBytes(int64_t width, int type);

// Creates image as type, width x height with the palette (null: the type's default) and the
// resolution, after CheckImageSize. Throws Error when the store refuses.
void CreateOrThrow(PRuda& image, int type, int width, int height,
                   const std::vector<RGBQUAD>& palette, int dpmX, int dpmY);

// The palette entries of an image (empty for types without a palette).
std::vector<RGBQUAD> PaletteOf(const PRuda& image);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_IMAGE_TYPES_H
