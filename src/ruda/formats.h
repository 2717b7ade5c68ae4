// The pixel formats of the store: one descriptor per image type, so that every store operation
// is written once over descriptors instead of once per type.
//
// A descriptor tells how many bits a pixel has, how large its palette may be, how a pixel reads
// and writes as its raw value (the value of GetPixel/SetPixel/Clear), and how that value turns
// into and comes from gray, B, G, R and the six-byte working form. Internal to libruda; the
// files of src/ruda/ (rows, rescaling, rectangles) use it, nothing outside does.
//
// Raw values, per type:
//   0, 2, 3  palette index (1, 4, 8 bits)       5  gray level (8 bits)
//   1        B | G << 8 | R << 16               9  gray sample (16 bits, stored high byte first)
//   4        the 16-bit word, 5-5-5, blue in bits 0-4, bit 15 kept as stored
//   6        the 16-bit word, 5-6-5, blue in bits 0-4
//   7, 10    the little-endian 32-bit word (B, G, R, then the unused byte or alpha)
//   8        B | G << 16 | R << 32, each a 16-bit sample (stored high byte first)
//
// Conversions (8-bit channels; "Luma" is (299 R + 587 G + 114 B + 500) / 1000, truncated):
//   to B, G, R   palette: the entry's colour; gray: the level three times; 16-bit samples: the
//                high byte; 5-bit and 6-bit fields: widened by repeating their top bits
//                (v << 3 | v >> 2, v << 2 | v >> 4), so that 31 and 63 give 255.
//   to gray      Luma of B, G, R; gray types their level (16-bit: the high byte); type 0: 0 or
//                255, by whether the palette entry's Luma is at least 128.
//   from B, G, R palette: the nearest entry (least squared distance, the first on a tie); type 0
//                whose two entries are the same colour: 1 when Luma >= 128; gray: Luma (16-bit:
//                Luma x 257); 16-bit samples: byte x 257; 5-5-5 and 5-6-5: the top bits of each
//                channel (bit 15 of 5-5-5 cleared); 32-bit: the unused byte 0, alpha 255.
//   from gray    as from B, G, R with all three channels equal to the level, except that the
//                gray types take the level itself (16-bit: level x 257).
//   six bytes    bytes 0-2: B, G, R as above; bytes 3-5: type 8 the low bytes of B, G, R;
//                type 10 alpha, 0, 0; type 7 the unused byte, 0, 0; other types 0, 0, 0. Back
//                from six bytes, type 8 rebuilds each sample as high << 8 | low, types 7 and 10
//                take byte 3 as their fourth byte, other types convert from bytes 0-2 alone.
#ifndef RUDA_FORMATS_H
#define RUDA_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ruda/platform.h"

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

struct Format {
    int type;
    int bitCount;       // GetBitCount: 15 for type 4
    int storedBits;     // bits a pixel takes in a row, and biBitCount: 16 for type 4
    int bytesPerPixel;  // 0 for the packed 1- and 4-bit formats
    int paletteMax;     // 2, 16, 256, or 0 for types without a palette
    int workBytes;      // bytes a pixel in the working rows: 1 up to 8 bits, 3 up to 24, else 6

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
};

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
