// The table of pixel-format descriptors (the raw values and conversion rules are those of
// include/ruda/ruda.h), the palette helpers and the packed-bit copy.
#include "ruda/formats.h"

#include <cstring>

namespace ruda {

// Recomputes what is derived from entries and count, so it must run after either changes;
// otherwise PaletteToGray and BilevelFromBgr work from stale data. All 256 grays are filled,
// whatever count says, because PaletteToGray looks up any byte value without checking it against
// count.
void Palette::Refresh() {
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& e = entries[i];
        const int luma = Luma(e.rgbBlue, e.rgbGreen, e.rgbRed);
        gray[i] = static_cast<uint8_t>(luma);
    }
    // Compares the colour bytes only; the reserved byte of an entry plays no part. With fewer than
    // two entries the palette never counts as distinct.
    distinct = count >= 2 && (entries[0].rgbBlue != entries[1].rgbBlue ||
                              entries[0].rgbGreen != entries[1].rgbGreen ||
                              entries[0].rgbRed != entries[1].rgbRed);
}

// Linear search by squared distance in B, G, R. On a tie the lowest index wins, since only a
// strictly smaller distance replaces the best; an empty palette gives 0. With components from 0 to
// 255 the distance is at most 3 * 255 * 255 = 195075, well inside an int.
int Palette::Nearest(int blue, int green, int red) const {
    int best = 0;
    int bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        const int db = entries[i].rgbBlue - blue, dg = entries[i].rgbGreen - green,
                  dr = entries[i].rgbRed - red;
        const int distance = db * db + dg * dg + dr * dr;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
            // No later entry can be strictly closer than an exact match, so stopping here does not
            // change the result.
            if (distance == 0) break;
        }
    }
    return best;
}

// Copies a run of bits between any two bit offsets, counting from the highest bit of each byte,
// and leaves the destination bits around the run as they were. The ranges must not overlap, as the
// aligned path uses memcpy. Example: dstBit 6, srcBit 3 and 7 bits take two steps, 2 bits to fill
// the first destination byte and then 5 bits at the top of the next.
void CopyBits(uint8_t* dst, size_t dstBit, const uint8_t* src, size_t srcBit, size_t bits) {
    dst += dstBit >> 3;
    src += srcBit >> 3;
    unsigned d = static_cast<unsigned>(dstBit & 7), s = static_cast<unsigned>(srcBit & 7);
    if (d == 0 && s == 0) {  // byte-aligned: whole bytes, then the partial last byte
        std::memcpy(dst, src, bits >> 3);
        dst += bits >> 3;
        src += bits >> 3;
        // The last 0 to 7 bits go through the loop below, which masks them in and so keeps the
        // rest of that byte.
        bits &= 7;
    }
    while (bits > 0) {
        // k bits at a time: as many as fit in the rest of the destination byte
        const unsigned k = bits < 8 - d ? static_cast<unsigned>(bits) : 8 - d;
        // The window holds two source bytes, the current one on top, so that up to 8 bits starting
        // at any s can be cut out with one shift.
        unsigned window = static_cast<unsigned>(src[0]) << 8;
        // The second byte is read only when the run reaches into it; reading it regardless could
        // go past the end of the source row.
        if (s + k > 8) window |= src[1];  // the bits run into the next source byte
        const unsigned value = (window >> (16 - s - k)) & ((1u << k) - 1);
        // Distance of the k bits from the low end of the destination byte: d = 2 and k = 3 give
        // shift 3 and mask 0x38.
        const unsigned shift = 8 - d - k;
        const unsigned mask = ((1u << k) - 1) << shift;
        dst[0] = static_cast<uint8_t>((dst[0] & ~mask) | (value << shift));
        bits -= k;
        s += k;
        // s is at most 7 + 8 = 15 here, so one step back by 8 is enough.
        if (s >= 8) {
            s -= 8;
            ++src;
        }
        d += k;
        // k never exceeds 8 - d, so d stops exactly at 8 and cannot run past it.
        if (d == 8) {
            d = 0;
            ++dst;
        }
    }
}

namespace {

inline uint8_t B(uint32_t bgr) {
    return static_cast<uint8_t>(bgr);
}
inline uint8_t G(uint32_t bgr) {
    return static_cast<uint8_t>(bgr >> 8);
}
inline uint8_t R(uint32_t bgr) {
    return static_cast<uint8_t>(bgr >> 16);
}

// Looks at the low 24 bits only, so 32-bit pixel values can be passed without masking off their
// fourth byte.
uint8_t GrayOfBgr(uint32_t bgr) {
    return static_cast<uint8_t>(Luma(B(bgr), G(bgr), R(bgr)));
}

// Six bytes from B, G, R alone: nothing beyond 24 bits.
void SixOfBgr(uint32_t bgr, uint8_t* six) {
    six[0] = B(bgr);
    six[1] = G(bgr);
    six[2] = R(bgr);
    six[3] = six[4] = six[5] = 0;
}

// Repeats the top bits at the bottom so that the full range is reached: 0 stays 0, 16 becomes 132
// and 31 becomes 255. Shifting the result right by 3 gives v back, so unpacking and repacking a
// 5-bit sample loses nothing.
inline unsigned Widen5(unsigned v) {
    return v << 3 | v >> 2;
}
// The same for 6 bits: 32 becomes 130 and 63 becomes 255, and a right shift by 2 gives v back.
inline unsigned Widen6(unsigned v) {
    return v << 2 | v >> 4;
}

// ---- palette types: 0 (1 bit), 2 (4 bits), 3 (8 bits) ---------------------------------------

uint32_t PaletteToBgr(uint64_t value, const Palette& p) {
    // The mask keeps the index inside the 256 entries; an index at or beyond count is not rejected
    // and gives whatever that entry holds.
    const RGBQUAD& e = p.entries[value & 0xFF];
    return PackBgr(e.rgbBlue, e.rgbGreen, e.rgbRed);
}
uint8_t PaletteToGray(uint64_t value, const Palette& p) {
    return p.gray[value & 0xFF];
}
uint64_t PaletteFromBgr(int b, int g, int r, const Palette& p) {
    return static_cast<uint64_t>(p.Nearest(b, g, r));
}
// Searches by the colour with three equal components, not by the gray table, so a coloured entry
// of the same luma is not taken for an exact match.
uint64_t PaletteFromGray(int gray, const Palette& p) {
    return static_cast<uint64_t>(p.Nearest(gray, gray, gray));
}
uint64_t BilevelFromBgr(int b, int g, int r, const Palette& p) {
    // With two equal entries Nearest would answer 0 for every colour and the picture would be
    // lost, so the luma decides: 127 gives 0, 128 gives 1. With distinct entries the colours
    // decide, and white in entry 0 makes white pixels 0.
    if (!p.distinct) return Luma(b, g, r) >= 128 ? 1 : 0;
    return static_cast<uint64_t>(p.Nearest(b, g, r));
}
uint64_t BilevelFromGray(int gray, const Palette& p) {
    return BilevelFromBgr(gray, gray, gray, p);
}

// The conversion is a template argument, so each type gets a plain function that fits the format
// table without a row function of its own.
template <uint32_t (*ToBgr)(uint64_t, const Palette&)>
void SixVia(uint64_t value, const Palette& p, uint8_t* six) {
    SixOfBgr(ToBgr(value, p), six);
}
// Only the first three bytes count; low bytes or alpha carried in the other three are dropped.
template <uint64_t (*FromBgr)(int, int, int, const Palette&)>
uint64_t FromSixVia(const uint8_t* six, const Palette& p) {
    return FromBgr(six[0], six[1], six[2], p);
}

uint64_t Read1(const uint8_t* row, int x) {
    return GetBit(row, static_cast<size_t>(x));
}
void Write1(uint8_t* row, int x, uint64_t v) {
    SetBit(row, static_cast<size_t>(x), static_cast<unsigned>(v));
}
uint64_t Read4(const uint8_t* row, int x) {
    return GetNibble(row, static_cast<size_t>(x));
}
void Write4(uint8_t* row, int x, uint64_t v) {
    SetNibble(row, static_cast<size_t>(x), static_cast<unsigned>(v));
}
uint64_t Read8(const uint8_t* row, int x) {
    return row[x];
}
void Write8(uint8_t* row, int x, uint64_t v) {
    row[x] = static_cast<uint8_t>(v);
}

// ---- type 1: B, G, R bytes ---------------------------------------------------------------------

uint64_t Read24(const uint8_t* row, int x) {
    // Widening x before the multiplication keeps the offset from overflowing an int on very long
    // rows.
    const uint8_t* p = row + 3 * static_cast<size_t>(x);
    return PackBgr(p[0], p[1], p[2]);
}
void Write24(uint8_t* row, int x, uint64_t v) {
    uint8_t* p = row + 3 * static_cast<size_t>(x);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
// Also serves both 32-bit types in the table, where the mask is what removes the fourth byte.
uint32_t Bgr24ToBgr(uint64_t v, const Palette&) {
    return static_cast<uint32_t>(v & 0xFFFFFF);
}
uint8_t Bgr24ToGray(uint64_t v, const Palette&) {
    return GrayOfBgr(static_cast<uint32_t>(v));
}
uint64_t Bgr24FromBgr(int b, int g, int r, const Palette&) {
    return PackBgr(b, g, r);
}
uint64_t Bgr24FromGray(int gray, const Palette&) {
    return PackBgr(gray, gray, gray);
}

// ---- type 5: 8-bit gray ----------------------------------------------------------------------

uint32_t Gray8ToBgr(uint64_t v, const Palette&) {
    const int g = static_cast<int>(v & 0xFF);
    return PackBgr(g, g, g);
}
uint8_t Gray8ToGray(uint64_t v, const Palette&) {
    return static_cast<uint8_t>(v);
}
// Luma takes the components in the order blue, green, red, as everywhere in this table.
uint64_t Gray8FromBgr(int b, int g, int r, const Palette&) {
    return static_cast<uint64_t>(Luma(b, g, r));
}
uint64_t Gray8FromGray(int gray, const Palette&) {
    return static_cast<uint64_t>(gray & 0xFF);
}

// ---- types 4 and 6: little-endian 16-bit words -----------------------------------------------

uint64_t Read16LE(const uint8_t* row, int x) {
    // Put together byte by byte, so neither the host's byte order nor the alignment of the row
    // matters.
    const uint8_t* p = row + 2 * static_cast<size_t>(x);
    return static_cast<uint64_t>(p[0] | p[1] << 8);
}
void Write16LE(uint8_t* row, int x, uint64_t v) {
    uint8_t* p = row + 2 * static_cast<size_t>(x);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Bit 15 is not looked at, and Rgb555FromBgr leaves it 0, so a word with that bit set does not
// keep it through a conversion.
uint32_t Rgb555ToBgr(uint64_t v, const Palette&) {
    const unsigned w = static_cast<unsigned>(v);
    return PackBgr(Widen5(w & 31), Widen5(w >> 5 & 31), Widen5(w >> 10 & 31));
}
uint8_t Rgb555ToGray(uint64_t v, const Palette& p) {
    return GrayOfBgr(Rgb555ToBgr(v, p));
}
// Drops the low three bits of each component without rounding: blue 255, green 128, red 8 become
// 31, 16, 1 and the word 0x061F. The components must be within 0 to 255, since a larger one would
// spill into the next field.
uint64_t Rgb555FromBgr(int b, int g, int r, const Palette&) {
    return static_cast<uint64_t>((b >> 3) | (g >> 3) << 5 | (r >> 3) << 10);
}
uint64_t Rgb555FromGray(int gray, const Palette& p) {
    return Rgb555FromBgr(gray, gray, gray, p);
}
uint32_t Rgb565ToBgr(uint64_t v, const Palette&) {
    const unsigned w = static_cast<unsigned>(v);
    // Green has 6 bits here, so red starts at bit 11 instead of 10.
    return PackBgr(Widen5(w & 31), Widen6(w >> 5 & 63), Widen5(w >> 11 & 31));
}
uint8_t Rgb565ToGray(uint64_t v, const Palette& p) {
    return GrayOfBgr(Rgb565ToBgr(v, p));
}
uint64_t Rgb565FromBgr(int b, int g, int r, const Palette&) {
    return static_cast<uint64_t>((b >> 3) | (g >> 2) << 5 | (r >> 3) << 11);
}
// Green keeps one bit more than blue and red, so a gray may come back slightly coloured: 130 packs
// as 16, 32, 16, which widen to 132, 130, 132.
uint64_t Rgb565FromGray(int gray, const Palette& p) {
    return Rgb565FromBgr(gray, gray, gray, p);
}

// ---- types 7 and 10: B, G, R and a fourth byte -----------------------------------------------

uint64_t Read32(const uint8_t* row, int x) {
    const uint8_t* p = row + 4 * static_cast<size_t>(x);
    // Each byte is widened before its shift; a fourth byte of 128 or more shifted as an int would
    // reach the sign bit and could spread into the upper half of the value.
    return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 |
           static_cast<uint64_t>(p[2]) << 16 | static_cast<uint64_t>(p[3]) << 24;
}
void Write32(uint8_t* row, int x, uint64_t v) {
    uint8_t* p = row + 4 * static_cast<size_t>(x);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// The unused fourth byte is written as 0.
uint64_t Bgrx32FromBgr(int b, int g, int r, const Palette&) {
    return PackBgr(b, g, r);
}
uint64_t Bgrx32FromGray(int gray, const Palette&) {
    return PackBgr(gray, gray, gray);
}
// A colour without alpha becomes fully opaque; compare Bgrx32FromBgr, which leaves that byte 0.
uint64_t Bgra32FromBgr(int b, int g, int r, const Palette&) {
    return PackBgr(b, g, r) | 0xFF000000u;
}
uint64_t Bgra32FromGray(int gray, const Palette&) {
    return PackBgr(gray, gray, gray) | 0xFF000000u;
}
// The fourth byte travels in six[3], so alpha survives a pass through FromSix32, which takes it as
// it is and does not force it to 255.
void Six32(uint64_t v, const Palette&, uint8_t* six) {
    six[0] = static_cast<uint8_t>(v);
    six[1] = static_cast<uint8_t>(v >> 8);
    six[2] = static_cast<uint8_t>(v >> 16);
    six[3] = static_cast<uint8_t>(v >> 24);
    six[4] = six[5] = 0;
}
uint64_t FromSix32(const uint8_t* six, const Palette&) {
    return PackBgr(six[0], six[1], six[2]) | static_cast<uint64_t>(six[3]) << 24;
}

// ---- type 8: three 16-bit samples, high byte first ---------------------------------------------

uint64_t Read48(const uint8_t* row, int x) {
    // The samples keep the order of PackBgr at 16 bits each: blue in bits 0 to 15, green from 16,
    // red from 32. The widening casts are needed because red is shifted by 32.
    const uint8_t* p = row + 6 * static_cast<size_t>(x);
    return static_cast<uint64_t>(GetSample16(p)) | static_cast<uint64_t>(GetSample16(p + 2)) << 16 |
           static_cast<uint64_t>(GetSample16(p + 4)) << 32;
}
void Write48(uint8_t* row, int x, uint64_t v) {
    uint8_t* p = row + 6 * static_cast<size_t>(x);
    PutSample16(p, static_cast<unsigned>(v & 0xFFFF));
    PutSample16(p + 2, static_cast<unsigned>(v >> 16 & 0xFFFF));
    PutSample16(p + 4, static_cast<unsigned>(v >> 32 & 0xFFFF));
}
uint32_t Bgr48ToBgr(uint64_t v, const Palette&) {
    // Takes the high byte of each sample, cut off and not rounded: 0x12FF gives 0x12.
    return PackBgr(static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v >> 24 & 0xFF),
                   static_cast<int>(v >> 40 & 0xFF));
}
uint8_t Bgr48ToGray(uint64_t v, const Palette& p) {
    return GrayOfBgr(Bgr48ToBgr(v, p));
}
uint64_t Bgr48FromBgr(int b, int g, int r, const Palette&) {
    // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255 becomes
    // the full 65535. Bgr48ToBgr then gives the same byte back.
    return static_cast<uint64_t>(b * 257) | static_cast<uint64_t>(g * 257) << 16 |
           static_cast<uint64_t>(r * 257) << 32;
}
uint64_t Bgr48FromGray(int gray, const Palette& p) {
    return Bgr48FromBgr(gray, gray, gray, p);
}
// High bytes go first and low bytes after them, so a reader of only the first three bytes still
// gets the 8-bit colour. Blue 0x1234 gives six[0] = 0x12 and six[3] = 0x34.
void Six48(uint64_t v, const Palette&, uint8_t* six) {
    six[0] = static_cast<uint8_t>(v >> 8);
    six[1] = static_cast<uint8_t>(v >> 24);
    six[2] = static_cast<uint8_t>(v >> 40);
    six[3] = static_cast<uint8_t>(v);
    six[4] = static_cast<uint8_t>(v >> 16);
    six[5] = static_cast<uint8_t>(v >> 32);
}
uint64_t FromSix48(const uint8_t* six, const Palette&) {
    // Exact inverse of Six48. Six bytes made by SixOfBgr have zero low halves, so 0x80 becomes
    // 0x8000 here, where Bgr48FromBgr gives 0x8080.
    return static_cast<uint64_t>(six[0] << 8 | six[3]) |
           static_cast<uint64_t>(six[1] << 8 | six[4]) << 16 |
           static_cast<uint64_t>(six[2] << 8 | six[5]) << 32;
}

// ---- type 9: one 16-bit gray sample, high byte first -------------------------------------------

uint64_t Read16BE(const uint8_t* row, int x) {
    return GetSample16(row + 2 * static_cast<size_t>(x));
}
void Write16BE(uint8_t* row, int x, uint64_t v) {
    PutSample16(row + 2 * static_cast<size_t>(x), static_cast<unsigned>(v & 0xFFFF));
}
// The low byte is lost here, and with it in the six-byte form too, because the table builds that
// form for 16-bit gray from this function.
uint32_t Gray16ToBgr(uint64_t v, const Palette&) {
    const int g = static_cast<int>(v >> 8 & 0xFF);
    return PackBgr(g, g, g);
}
uint8_t Gray16ToGray(uint64_t v, const Palette&) {
    return static_cast<uint8_t>(v >> 8);
}
uint64_t Gray16FromBgr(int b, int g, int r, const Palette&) {
    // Luma is worked out at 8 bits and then spread over 16, so only 256 different grays can
    // result.
    return static_cast<uint64_t>(Luma(b, g, r) * 257);
}
uint64_t Gray16FromGray(int gray, const Palette&) {
    return static_cast<uint64_t>((gray & 0xFF) * 257);
}

// Joins reading and converting in one function, so that a loop over a row makes one call through
// the table for each pixel and not two.
template <uint64_t (*Read)(const uint8_t*, int), uint32_t (*ToBgr)(uint64_t, const Palette&)>
uint32_t ReadBgr(const uint8_t* row, int x, const Palette& p) {
    return ToBgr(Read(row, x), p);
}

// clang-format off
constexpr const char* kTypeNames[kImageTypeCount] = {
    "1-bit bilevel",
    "24-bit colour",
    "4-bit palette index",
    "8-bit palette index",
    "15-bit colour 5-5-5",
    "8-bit gray",
    "16-bit colour 5-6-5",
    "32-bit colour, unused byte",
    "48-bit colour",
    "16-bit gray",
    "32-bit colour with alpha",
};
// clang-format on

// The public facts of a type; the bytes of its working rows follow from the bit count, and the
// colour rows of Get24bitHorLine from whether the pixel has more than 24 bits.
constexpr FormatInfo Info(ImageType type, int bits, int storedBits, int bytes, int paletteMax,
                          bool mixable) {
    // bits and storedBits differ only for 5-5-5, which uses 15 of its 16 bits. The 32-bit types
    // have more than 24 bits, so their colour rows take 6 bytes a pixel like those of 48-bit
    // colour.
    return {type,
            bits,
            storedBits,
            bytes,
            paletteMax,
            mixable,
            WorkingPixelBytes(bits),
            bits > 24 ? 6 : 3,
            kTypeNames[type]};
}

// clang-format off
const Format kFormats[kImageTypeCount] = {
    {Info(kBilevel,   1,  1, 0,   2, false), Read1,    Write1,    PaletteToBgr, ReadBgr<Read1, PaletteToBgr>,    PaletteToGray, BilevelFromBgr, BilevelFromGray, SixVia<PaletteToBgr>, FromSixVia<BilevelFromBgr>, SelectRun1},
    {Info(kBgr24,    24, 24, 3,   0, true),  Read24,   Write24,   Bgr24ToBgr,   ReadBgr<Read24, Bgr24ToBgr>,     Bgr24ToGray,   Bgr24FromBgr,   Bgr24FromGray,   SixVia<Bgr24ToBgr>,   FromSixVia<Bgr24FromBgr>,   MixRunBgr24},
    {Info(kPalette4,  4,  4, 0,  16, false), Read4,    Write4,    PaletteToBgr, ReadBgr<Read4, PaletteToBgr>,    PaletteToGray, PaletteFromBgr, PaletteFromGray, SixVia<PaletteToBgr>, FromSixVia<PaletteFromBgr>, SelectRun4},
    {Info(kPalette8,  8,  8, 1, 256, false), Read8,    Write8,    PaletteToBgr, ReadBgr<Read8, PaletteToBgr>,    PaletteToGray, PaletteFromBgr, PaletteFromGray, SixVia<PaletteToBgr>, FromSixVia<PaletteFromBgr>, SelectRun8},
    {Info(kRgb555,   15, 16, 2,   0, false), Read16LE, Write16LE, Rgb555ToBgr,  ReadBgr<Read16LE, Rgb555ToBgr>, Rgb555ToGray,  Rgb555FromBgr,  Rgb555FromGray,  SixVia<Rgb555ToBgr>,  FromSixVia<Rgb555FromBgr>,  MixRunRgb555},
    {Info(kGray8,     8,  8, 1,   0, true),  Read8,    Write8,    Gray8ToBgr,   ReadBgr<Read8, Gray8ToBgr>,      Gray8ToGray,   Gray8FromBgr,   Gray8FromGray,   SixVia<Gray8ToBgr>,   FromSixVia<Gray8FromBgr>,   MixRunGray8},
    {Info(kRgb565,   16, 16, 2,   0, false), Read16LE, Write16LE, Rgb565ToBgr,  ReadBgr<Read16LE, Rgb565ToBgr>, Rgb565ToGray,  Rgb565FromBgr,  Rgb565FromGray,  SixVia<Rgb565ToBgr>,  FromSixVia<Rgb565FromBgr>,  MixRunRgb565},
    {Info(kBgrx32,   32, 32, 4,   0, false), Read32,   Write32,   Bgr24ToBgr,   ReadBgr<Read32, Bgr24ToBgr>,     Bgr24ToGray,   Bgrx32FromBgr,  Bgrx32FromGray,  Six32,                FromSix32,                  MixRunBgrx32},
    {Info(kBgr48,    48, 48, 6,   0, true),  Read48,   Write48,   Bgr48ToBgr,   ReadBgr<Read48, Bgr48ToBgr>,     Bgr48ToGray,   Bgr48FromBgr,   Bgr48FromGray,   Six48,                FromSix48,                  MixRunBgr48},
    {Info(kGray16,   16, 16, 2,   0, true),  Read16BE, Write16BE, Gray16ToBgr,  ReadBgr<Read16BE, Gray16ToBgr>, Gray16ToGray,  Gray16FromBgr,  Gray16FromGray,  SixVia<Gray16ToBgr>,  FromSixVia<Gray16FromBgr>,  MixRunGray16},
    {Info(kBgra32,   32, 32, 4,   0, true),  Read32,   Write32,   Bgr24ToBgr,   ReadBgr<Read32, Bgr24ToBgr>,     Bgr24ToGray,   Bgra32FromBgr,  Bgra32FromGray,  Six32,                FromSix32,                  MixRunBgra32},
};
// clang-format on

}  // namespace

// The type number is the index, so the rows of kFormats and kTypeNames must stay in the numeric
// order of the types. The result points into a constant table: it stays valid and is not to be
// freed.
const Format* FindFormat(int type) {
    return type >= 0 && type < kImageTypeCount ? &kFormats[type] : nullptr;
}

// Hands out the public part of the same table entry; null for an unknown type stays null.
const FormatInfo* QueryFormat(int type) {
    return FindFormat(type);
}

uint64_t PixelValueFromBgr(int type, int blue, int green, int red) {
    const Format* f = FindFormat(type);
    // Palette types have no value without their palette, so they give 0 like unknown types; the
    // result alone does not tell this from a real 0, such as black in 24-bit colour.
    if (!f || f->paletteMax) return 0;
    const Palette none{};  // not read by the conversions of types without a palette
    // Only the low byte of each component counts, so 256 acts as 0, and the packing functions get
    // the range they need. Pure red for the type with alpha gives 0xFFFF0000.
    return f->fromBgr(blue & 0xFF, green & 0xFF, red & 0xFF, none);
}

}  // namespace ruda
