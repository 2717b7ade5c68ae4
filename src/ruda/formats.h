// The pixel formats of the store: one descriptor per image type, so that every store operation
// is written once over descriptors instead of once per type.
//
// A descriptor holds the type's public facts (FormatInfo, which QueryFormat hands out), how a
// pixel reads and writes as its raw value (the value of GetPixel/SetPixel/Clear), how that value
// turns into and comes from gray, B, G, R and the six-byte working form, and how a run is mixed
// through a mask. Internal to libruda; the files of src/ruda/ use it, nothing outside does.
//
// The raw values and every conversion rule are stated once, in include/ruda/ruda.h ("Pixel
// values" and "Conversions"); the functions of formats.cpp implement exactly those.
#ifndef RUDA_FORMATS_H
#define RUDA_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ruda/platform.h"
#include "ruda/ruda.h"

namespace ruda {

// The colours of a palette image, kept by the image outside its block as well as inside it, so
// that conversions need no lock. Entries past count are zero.
struct Palette {
    RGBQUAD entries[256];
    int count = 0;          // entries held (biClrUsed); 0 for types without a palette
    uint8_t gray[256];      // the gray value (luminance) of each entry
    bool distinct = false;  // type 0: the two entries differ (nearest search is meaningful)

    // Recomputes gray and distinct after entries or count changed.
    void Refresh();
    // The entry nearest to the colour: least squared distance, the first entry on a tie.
    int Nearest(int blue, int green, int red) const;
};

inline int Luma(int blue, int green, int red) {
    return (299 * red + 587 * green + 114 * blue + 500) / 1000;
}

// B | G << 8 | R << 16, the layout of GetPixelBGR.
inline uint32_t PackBgr(int blue, int green, int red) {
    return static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(red) << 16;
}

// Mixes count pixels of a run (src, packed from its first bit, in the row's format) into the
// pixels from x0 of row, by one mask byte a pixel; mix_runs.cpp states the rule.
using MixRunFn = void (*)(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);

// The public facts of the type (QueryFormat) and how its pixels read, write, convert and mix.
struct Format : FormatInfo {
    // The raw value of pixel x of a row (row points at the row's first byte).
    uint64_t (*read)(const uint8_t* row, int x);
    // Stores the raw value at pixel x; bits of the value beyond the pixel's are dropped.
    void (*write)(uint8_t* row, int x, uint64_t value);
    // Raw value to B | G << 8 | R << 16.
    uint32_t (*toBgr)(uint64_t value, const Palette& palette);
    // read then toBgr in one call, for GetPixelBGR.
    uint32_t (*readBgr)(const uint8_t* row, int x, const Palette& palette);
    uint8_t (*toGray)(uint64_t value, const Palette& palette);
    // Raw value from 8-bit B, G, R, and from a gray level.
    uint64_t (*fromBgr)(int blue, int green, int red, const Palette& palette);
    uint64_t (*fromGray)(int gray, const Palette& palette);
    // The six-byte working form, both ways.
    void (*toSix)(uint64_t value, const Palette& palette, uint8_t* six);
    uint64_t (*fromSix)(const uint8_t* six, const Palette& palette);
    // MixHorLineWithGrayMask's rule for this type.
    MixRunFn mixRun;
};

// The mixing rules (mix_runs.cpp): palette and bilevel pixels are selected, colour and gray
// channels mixed.
void SelectRun1(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void SelectRun4(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void SelectRun8(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void MixRunBgr24(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void MixRunRgb555(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void MixRunGray8(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void MixRunRgb565(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void MixRunBgrx32(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void MixRunBgr48(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void MixRunGray16(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);
void MixRunBgra32(uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask, int count);

// The descriptor of an image type, or null for a type outside 0..10.
const Format* FindFormat(int type);

// ---- Packed rows ------------------------------------------------------------------------
// Pixel x of a 1-bit row is bit 7 - x % 8 of byte x / 8; of a 4-bit row, the high nibble of
// byte x / 2 for even x.

inline unsigned GetBit(const uint8_t* row, size_t x) {
    return row[x >> 3] >> (7 - (x & 7)) & 1u;
}
inline void SetBit(uint8_t* row, size_t x, unsigned bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
    row[x >> 3] = static_cast<uint8_t>(bit & 1 ? row[x >> 3] | mask : row[x >> 3] & ~mask);
}
inline unsigned GetNibble(const uint8_t* row, size_t x) {
    return x & 1 ? row[x >> 1] & 0xFu : row[x >> 1] >> 4;
}
inline void SetNibble(uint8_t* row, size_t x, unsigned nibble) {
    uint8_t& b = row[x >> 1];
    b = static_cast<uint8_t>(x & 1 ? (b & 0xF0) | (nibble & 0xF)
                                   : (b & 0x0F) | (nibble & 0xF) << 4);
}

// Copies bits bits from bit srcBit of src to bit dstBit of dst, bits counted from the most
// significant bit of each buffer's first byte; the other bits of dst are left as they are, and
// no byte past the last one holding a copied bit is read or written.
void CopyBits(uint8_t* dst, size_t dstBit, const uint8_t* src, size_t srcBit, size_t bits);

// Copies n pixels in the stored format from pixel srcX of src to pixel dstX of dst; for packed
// formats the other bits of dst's bytes are kept.
inline void CopyPixels(const Format& f, uint8_t* dst, size_t dstX, const uint8_t* src, size_t srcX,
                       size_t n) {
    const size_t bits = static_cast<size_t>(f.storedBits);
    if (f.bytesPerPixel) {
        const size_t bpp = static_cast<size_t>(f.bytesPerPixel);
        std::memcpy(dst + dstX * bpp, src + srcX * bpp, n * bpp);
    } else {
        CopyBits(dst, dstX * bits, src, srcX * bits, n * bits);
    }
}

// ---- 16-bit samples stored high byte first ----------------------------------------------------
inline unsigned GetSample16(const uint8_t* p) {
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}
inline void PutSample16(uint8_t* p, unsigned sample) {
    p[0] = static_cast<uint8_t>(sample >> 8);
    p[1] = static_cast<uint8_t>(sample);
}

// ---- Working rows ------------------------------------------------------------------------------
// One pixel's raw value in the working form of workBytes bytes (1: gray, 3: B, G, R, 6: the six
// bytes), and back.
inline void ToWork(const Format& f, const Palette& palette, uint64_t value, int workBytes,
                   uint8_t* out) {
    if (workBytes == 1) {
        out[0] = f.toGray(value, palette);
    } else if (workBytes == 3) {
        const uint32_t bgr = f.toBgr(value, palette);
        out[0] = static_cast<uint8_t>(bgr);
        out[1] = static_cast<uint8_t>(bgr >> 8);
        out[2] = static_cast<uint8_t>(bgr >> 16);
    } else {
        f.toSix(value, palette, out);
    }
}
inline uint64_t FromWork(const Format& f, const Palette& palette, const uint8_t* in,
                         int workBytes) {
    if (workBytes == 1) return f.fromGray(in[0], palette);
    if (workBytes == 3) return f.fromBgr(in[0], in[1], in[2], palette);
    return f.fromSix(in, palette);
}

}  // namespace ruda

#endif  // RUDA_FORMATS_H
