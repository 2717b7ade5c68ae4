// The facts of the store's image types in the forms the codecs and the tool use, all read from
// the store's one format query (ruda::QueryFormat). Header-only, so that librudaio and the tool
// share them without either exporting them.
#ifndef VIVI_COMMON_IMAGE_FACTS_H
#define VIVI_COMMON_IMAGE_FACTS_H

#include <cstdint>

#include "ruda/ruda.h"

namespace vivi_common {

// "8-bit palette index" and the like; "unknown" outside 0..10.
inline const char* TypeName(int type) {
    const ruda::FormatInfo* format = ruda::QueryFormat(type);
    return format ? format->name : "unknown";
}

// GetBitCount's bits a pixel (15 for kRgb555); 0 outside 0..10.
inline int TypeBits(int type) {
    const ruda::FormatInfo* format = ruda::QueryFormat(type);
    return format ? format->bitCount : 0;
}

// The palette's maximum entries; 0 without a palette.
inline int TypeMaxPalette(int type) {
    const ruda::FormatInfo* format = ruda::QueryFormat(type);
    return format ? format->paletteMax : 0;
}

inline bool IsPaletteType(int type) {  // kBilevel, kPalette4, kPalette8
    return TypeMaxPalette(type) > 0;
}

inline bool IsGrayType(int type) {  // kGray8, kGray16
    return type == ruda::kGray8 || type == ruda::kGray16;
}

// Bytes of a stored row of width pixels: the pixels' bits rounded up to whole 32-bit words.
inline uint64_t StoredRowBytes(int64_t width, int type) {
    const ruda::FormatInfo* format = ruda::QueryFormat(type);
    const uint64_t bits = format ? static_cast<uint64_t>(format->storedBits) : 0;
    return (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
}

}  // namespace vivi_common

#endif  // VIVI_COMMON_IMAGE_FACTS_H
