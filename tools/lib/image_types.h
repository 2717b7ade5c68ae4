// The tool's view of the store's image types 0..10: names, and the facts of the store's format
// query (ruda::QueryFormat) in the forms the codecs use, and the size check that every decoder
// runs before it allocates anything.
#ifndef VIVI_TOOLS_IMAGE_TYPES_H
#define VIVI_TOOLS_IMAGE_TYPES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/image_facts.h"
#include "ruda/ruda.h"

namespace vivi::tool {

using ImagePtr = std::unique_ptr<PRuda>;

inline ImagePtr NewImage() {
    return std::make_unique<PRuda>();
}

constexpr int kTypeCount = ruda::kImageTypeCount;

// The type facts of common/image_facts.h.
using vivi_common::IsGrayType;
using vivi_common::IsPaletteType;
using vivi_common::TypeBits;
using vivi_common::TypeMaxPalette;
using vivi_common::TypeName;

// Throws Error("image of W x H ... is too large" / "width 0 ...") unless an image of this type and
// size is one the tool will create (within ImageByteLimit(), lib/size_limit.h). All arithmetic is
// 64-bit, so any int pair is safe to pass.
void CheckImageSize(int64_t width, int64_t height, int type);

using vivi_common::StoredRowBytes;

// Creates image as type, width x height with the palette (null: the type's default) and the
// resolution, after CheckImageSize. Throws Error when the store refuses. toFill: the caller
// writes every pixel next, so they are not cleared first (ruda::CreateImageToFill).
void CreateOrThrow(PRuda& image, int type, int width, int height,
                   const std::vector<RGBQUAD>& palette, int dpmX, int dpmY, bool toFill = false);

// The palette entries of an image (empty for types without a palette).
std::vector<RGBQUAD> PaletteOf(const PRuda& image);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_IMAGE_TYPES_H
