// BMP files, read and written without a library.
//
// Reads: the 12-byte core header and the 40-, 52-, 56-, 108- and 124-byte info headers; 1-, 4-
// and 8-bit palette images (8-bit with the 256-entry gray ramp loads as gray, type 5), RLE4 and
// RLE8, 16-bit 5-5-5 and 5-6-5 (bit-field masks), 24-bit, 32-bit (type 10 when an alpha mask
// is given, else type 7); bottom-up and top-down rows. Writes every type but the 16-bit-sample
// types 8 and 9, bottom-up, uncompressed (5-6-5 and alpha with bit-field masks).
//
// Nothing in a header is trusted: sizes, offsets and counts are checked in 64-bit arithmetic
// against the file's length before anything is allocated, every RLE escape is bounds-checked
// against the row and the image, and every palette index is checked against the palette.
// The store's rows have the BMP layout (bottom-up, padded to 4 bytes, 1- and 4-bit pixels
// packed high bits first, little-endian 16- and 32-bit words), so pixels move as raw runs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/errors.h"
#include "lib/formats.h"

namespace vivi::tool {
namespace {

// The first five are values of the header's compression field. They are compared by number in
// ReadHeader: 4 and 5 lie between kBitFields and kAlphaBitFields, which is why its range test
// needs the second condition.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr uint32_t kFileHeaderBytes = 14;

// Assembles the value byte by byte, low byte first, so neither the host's byte order nor the
// alignment of p matters. The caller must have checked that both bytes exist.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    // Each byte is widened to unsigned before the shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t S32(const uint8_t* p) {
    return static_cast<int32_t>(U32(p));
}

// Keeps the low 16 bits of v and drops the rest, low byte first, so callers may pass a wider
// value.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Takes an unsigned value, so a negative argument would print as a huge number. The width message
// in ReadHeader uses std::to_string for that reason.
std::string Num(uint64_t v) {
    return std::to_string(v);
}

// The header fields that decoding needs, brought to one form for every header size. The defaults
// matter: the 12-byte branch leaves compression, direction, resolution and colour count as they
// stand here.
struct Header {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // rows, positive
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = kRgb;
    int32_t dpmX = 0, dpmY = 0;
    // Zero means a full palette, two to the power of the bit count.
    uint32_t colours = 0;  // biClrUsed
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    // Set past the header, and past the masks too when they follow a 40-byte header.
    uint64_t paletteOffset = 0;  // from the start of the file
    uint32_t paletteEntryBytes = 4;
};

const char* CompressionName(uint32_t compression) {
    switch (compression) {
        case kRgb:
            return "uncompressed";
        case kRle8:
            return "RLE8";
        case kRle4:
            return "RLE4";
        case kBitFields:
            return "bit fields";
        case kAlphaBitFields:
            return "bit fields with alpha";
        default:
            return "?";
    }
}

// Turns the raw header into a Header or throws. On return width and height are at least 1, the
// compression suits the bit count, and an RLE image is bottom-up. The palette and the pixels are
// left for DecodeBmp to check.
Header ReadHeader(const std::vector<uint8_t>& file) {
    const uint64_t size = file.size();
    // 18 bytes cover the file header and the size word of the info header, so the reads at offsets
    // 10 and 14 stay inside the file.
    if (size < kFileHeaderBytes + 4) throw Error("truncated: too short for a BMP header");
    if (file[0] != 'B' || file[1] != 'M') throw Error("not a BMP file (no 'BM' signature)");
    Header h;
    h.headerSize = U32(&file[14]);
    const uint8_t* p = &file[14];
    if (h.headerSize == 12) {
        if (size < kFileHeaderBytes + 12) throw Error("truncated: the core header is cut short");
        // Core header sizes are unsigned 16-bit numbers, so there is no sign and thus no top-down
        // form.
        h.width = U16(p + 4);
        h.height = U16(p + 6);
        h.bits = U16(p + 10);
        h.paletteEntryBytes = 3;
    } else if (h.headerSize == 40 || h.headerSize == 52 || h.headerSize == 56 ||
               h.headerSize == 108 || h.headerSize == 124) {
        if (size < kFileHeaderBytes + uint64_t{h.headerSize}) {
            throw Error("truncated: the " + Num(h.headerSize) + "-byte header is cut short");
        }
        // Read as signed, so that a field with its top bit set shows up as negative and is refused
        // below instead of passing as a huge width.
        h.width = S32(p + 4);
        const int32_t height = S32(p + 8);
        // The magnitude of this value does not fit an int, the type DecodeBmp later counts rows
        // in.
        if (height == INT32_MIN) throw Error("height -2147483648 is out of range");
        // The sign of the height carries the row order: -480 becomes 480 rows with topDown set.
        h.topDown = height < 0;
        h.height = height < 0 ? -static_cast<int64_t>(height) : height;
        h.bits = U16(p + 14);
        h.compression = U32(p + 16);
        h.dpmX = S32(p + 24);
        h.dpmY = S32(p + 28);
        h.colours = U32(p + 32);
    } else {
        throw Error("unsupported BMP header size " + Num(h.headerSize));
    }

    if (h.width < 1) throw Error("width " + std::to_string(h.width) + " is not positive");
    if (h.height < 1) throw Error("height 0: the image has no rows");
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) {
        throw Error("unsupported bit count " + Num(h.bits));
    }
    const bool fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    // DecodeRle picks its pixel width from the compression while its caller packs by the bit
    // count, so the two must agree from here on.
    if (h.compression == kRle8 && h.bits != 8) throw Error("RLE8 needs 8-bit pixels");
    if (h.compression == kRle4 && h.bits != 4) throw Error("RLE4 needs 4-bit pixels");
    if (fields && h.bits != 16 && h.bits != 32) {
        throw Error("bit-field masks need 16- or 32-bit pixels, not " + Num(h.bits));
    }
    // Lets 0 to 3 and 6 through. Values 4 and 5 are refused like the others, but the message says
    // what they hold.
    if (h.compression > kBitFields && h.compression != kAlphaBitFields) {
        throw Error("unsupported compression " + Num(h.compression) +
                    (h.compression == 4   ? " (embedded JPEG)"
                     : h.compression == 5 ? " (embedded PNG)"
                                          : ""));
    }
    // The RLE path in DecodeBmp places rows from the bottom up without looking at topDown.
    if ((h.compression == kRle8 || h.compression == kRle4) && h.topDown) {
        throw Error("a top-down image cannot be RLE-compressed");
    }

    // Masks: inside the header from 52 bytes on, else after a 40-byte header.
    uint64_t afterHeader = kFileHeaderBytes + uint64_t{h.headerSize};
    // Core headers do not get here, since their compression stays kRgb. From 52 bytes on the masks
    // are read even for uncompressed data, but ChooseType looks at them just when the compression
    // is one of the bit-field kinds.
    if (fields || h.headerSize >= 52) {
        const uint64_t at = h.headerSize >= 52 ? kFileHeaderBytes + 40 : afterHeader;
        const bool hasAlpha = h.headerSize >= 56 || h.compression == kAlphaBitFields;
        const uint64_t maskBytes = hasAlpha ? 16 : 12;
        if (at + maskBytes > size) throw Error("truncated: the bit-field masks are cut short");
        h.redMask = U32(&file[at]);
        h.greenMask = U32(&file[at + 4]);
        h.blueMask = U32(&file[at + 8]);
        if (hasAlpha) h.alphaMask = U32(&file[at + 12]);
        // After a 40-byte header the masks are extra bytes, so what follows moves: from 54 to 66
        // with three masks, to 70 with four. In longer headers they are already part of
        // headerSize.
        if (h.headerSize == 40) afterHeader += maskBytes;
    }
    h.paletteOffset = afterHeader;
    return h;
}

// The image type a header maps to, and the masks checked.
int ChooseType(const Header& h, const std::vector<RGBQUAD>& palette) {
    const bool fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    switch (h.bits) {
        case 1:
            return ruda::kBilevel;
        case 4:
            return ruda::kPalette4;
        case 8: {
            // Gray needs the complete ramp, entry 128 being (128, 128, 128) and so on. A shorter
            // or slightly different palette keeps the image a palette image, so no colour is lost.
            if (palette.size() != 256) return ruda::kPalette8;
            for (size_t i = 0; i < 256; ++i) {
                const RGBQUAD& c = palette[i];
                if (c.rgbRed != i || c.rgbGreen != i || c.rgbBlue != i) return ruda::kPalette8;
            }
            return ruda::kGray8;
        }
        case 16: {
            // Without masks, 16-bit pixels are 5-5-5 by definition of the format.
            if (!fields) return ruda::kRgb555;
            if (h.redMask == 0x7C00 && h.greenMask == 0x03E0 && h.blueMask == 0x001F)
                return ruda::kRgb555;
            if (h.redMask == 0xF800 && h.greenMask == 0x07E0 && h.blueMask == 0x001F)
                return ruda::kRgb565;
            char text[96];
            std::snprintf(text, sizeof text,
                          "16-bit masks %04X %04X %04X are neither 5-5-5 nor 5-6-5", h.redMask,
                          h.greenMask, h.blueMask);
            throw Error(text);
        }
        case 24:
            return ruda::kBgr24;
        default: {  // 32
            // The fourth byte of a 32-bit pixel counts as alpha only when a mask says so.
            if (!fields) return ruda::kBgrx32;
            if (h.redMask != 0xFF0000 || h.greenMask != 0xFF00 || h.blueMask != 0xFF) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "32-bit masks %06X %06X %06X are not 8-bit B, G, R", h.redMask,
                              h.greenMask, h.blueMask);
                throw Error(text);
            }
            if (h.alphaMask == 0xFF000000u) return ruda::kBgra32;
            if (h.alphaMask == 0) return ruda::kBgrx32;
            throw Error("32-bit alpha mask " + Num(h.alphaMask) + " is not the high byte");
        }
    }
}

// Palette indices of a packed row must name palette entries.
void CheckIndices(const uint8_t* row, int64_t width, uint32_t bits, size_t entries, int64_t y) {
    // Looks at real pixels only, so padding bits cannot cause an error. The unpacking takes the
    // high bits first: at 4 bits column 3 is the low nibble of byte 1, at 1 bit column 10 is byte
    // 1 shifted right by 5.
    for (int64_t x = 0; x < width; ++x) {
        unsigned index;
        if (bits == 8) {
            index = row[x];
        } else if (bits == 4) {
            index = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
        } else {
            index = (row[x / 8] >> (7 - (x & 7))) & 1;
        }
        // Matters for palettes shorter than the bit count allows: with 10 colours at 4 bits, index
        // 12 has no entry.
        if (index >= entries) {
            throw Error("palette index " + Num(index) + " at column " + Num(x) + ", row " + Num(y) +
                        " is out of range (" + Num(entries) + " colours)");
        }
    }
}

// Decodes RLE8 or RLE4 data to one index byte a pixel, handing each row to emit(fileRow, row)
// in file order (row 0 is the bottom row); rows only ever move forward, so one row buffer is
// enough. Pixels that a delta or an end of line skips are 0.
template <class Emit>
void DecodeRle(const uint8_t* data, uint64_t length, const Header& h, Emit emit) {
    const bool four = h.compression == kRle4;
    const std::string name = four ? "RLE4" : "RLE8";
    const int64_t width = h.width, height = h.height;
    std::vector<uint8_t> row(static_cast<size_t>(width), 0);
    int64_t emitted = 0;  // rows 0..emitted-1 have been handed on
    // Hands on the rows below y that are still due, then clears the buffer, so the rows a delta
    // jumps over come out as zeros. With row 2 being decoded and y moved to 5, row 2 goes out as
    // decoded and rows 3 and 4 as zeros. The height limit holds when extra end-of-line codes push
    // y further.
    auto finishRowsBefore = [&](int64_t y) {
        for (; emitted < y && emitted < height; ++emitted) {
            emit(emitted, row.data());
            std::fill(row.begin(), row.end(), 0);
        }
    };
    uint64_t pos = 0;
    int64_t x = 0, y = 0;
    auto where = [&] { return " at column " + Num(x) + ", row " + Num(y) + " from the bottom"; };
    // Must run before a pointer into the row is taken. Both callers ask for at least one pixel, so
    // passing it also proves that x is a valid index.
    auto needRoom = [&](uint64_t pixels, const char* what) {
        if (y >= height) throw Error(name + " " + what + " past the last row" + where());
        if (static_cast<uint64_t>(x) + pixels > static_cast<uint64_t>(width)) {
            throw Error(name + " " + what + " of " + Num(pixels) +
                        " pixels runs past the end of the row" + where() + " (width " + Num(width) +
                        ")");
        }
    };
    for (;;) {
        // Each code takes at least two bytes, so this one test covers the count and value reads
        // below.
        if (pos + 2 > length) {
            // All rows done and only the end-of-bitmap marker missing: accepted.
            if (y >= height) break;
            throw Error("truncated: " + name + " data ends before the end-of-bitmap marker" +
                        where());
        }
        const uint8_t count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {  // encoded run: count pixels of value (RLE4: its two nibbles in turn)
            needRoom(count, "run");
            uint8_t* out = &row[static_cast<size_t>(x)];
            for (unsigned i = 0; i < count; ++i) {
                // In RLE4 a run alternates the two nibbles, high one first: count 5 with value
                // 0x3A gives 3, A, 3, A, 3.
                out[i] = four ? ((i & 1) ? value & 0x0F : value >> 4) : value;
            }
            x += count;
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
            // y has already moved on, so this hands over the row just completed.
            finishRowsBefore(y);
        } else if (value == 1) {  // end of bitmap
            // The rows not yet handed on, including the current one, are flushed after the loop.
            break;
        } else if (value == 2) {  // delta: move right dx and up dy rows
            if (pos + 2 > length)
                throw Error("truncated: " + name + " delta is cut short" + where());
            const uint8_t dx = data[pos], dy = data[pos + 1];
            pos += 2;
            // dx may bring x exactly to the width, where the next run then fails in needRoom, but
            // dy must land on an existing row.
            if (x + dx > width || y + dy >= height) {
                throw Error(name + " delta (" + Num(dx) + ", " + Num(dy) +
                            ") moves past the image" + where());
            }
            x += dx;
            y += dy;
            // Runs after x has moved; x is kept, so decoding goes on in the new row at that column
            // with zeros to its left.
            finishRowsBefore(y);
        } else {  // literal run of `value` pixels, its bytes padded to an even number
            // Here value is 3 to 255, as 0, 1 and 2 are the codes above. Five RLE4 pixels take 3
            // bytes, and with padding the data position moves by 4.
            const uint64_t bytes = four ? (value + 1u) / 2 : value;
            needRoom(value, "literal run");
            if (pos + bytes > length) {
                throw Error("truncated: " + name + " literal run is cut short" + where());
            }
            uint8_t* out = &row[static_cast<size_t>(x)];
            for (unsigned i = 0; i < value; ++i) {
                const uint8_t b = data[pos + (four ? i / 2 : i)];
                out[i] = four ? ((i & 1) ? b & 0x0F : b >> 4) : b;
            }
            x += value;
            // The padding byte may be absent at the very end of the data. Capping the step keeps
            // pos at or below length, which the subtraction here and the later bounds tests rely
            // on.
            pos += std::min((bytes + 1) & ~uint64_t{1}, length - pos);
        }
    }
    // An early end-of-bitmap marker leaves rows undecoded. They are handed on as zeros, so the
    // caller receives every row of the image exactly once.
    finishRowsBefore(height);
}

}  // namespace

// Validates in order of dependence: header, palette, image type, image size, pixel offset and
// length. Only then is the image created and filled, through DecodeRle for RLE data or straight
// from the file bytes otherwise. Any failure throws, so no partly filled image is returned.
Decoded DecodeBmp(const std::vector<uint8_t>& file) {
    const Header h = ReadHeader(file);
    const uint64_t size = file.size();
    const uint64_t pixelOffset = U32(&file[10]);

    // Palette.
    std::vector<RGBQUAD> palette;
    if (h.bits <= 8) {
        const uint64_t maxEntries = uint64_t{1} << h.bits;
        // The count is thus at least 1, so index 0, which DecodeRle gives to skipped pixels, is
        // always in the palette.
        const uint64_t entries = h.colours == 0 ? maxEntries : h.colours;
        if (entries > maxEntries) {
            throw Error("palette of " + Num(entries) + " colours is too large for " + Num(h.bits) +
                        "-bit pixels");
        }
        // For 256 colours after a 40-byte header this asks for 54 + 1024 = 1078 bytes.
        if (h.paletteOffset + entries * h.paletteEntryBytes > size) {
            throw Error("truncated: the palette of " + Num(entries) +
                        " colours runs past the end of the file");
        }
        palette.resize(static_cast<size_t>(entries));
        for (size_t i = 0; i < palette.size(); ++i) {
            const uint8_t* e = &file[h.paletteOffset + i * h.paletteEntryBytes];
            // File entries are stored blue, green, red, the order of RGBQUAD's members. A fourth
            // byte is not read, as core-header entries do not have one.
            palette[i] = RGBQUAD{e[0], e[1], e[2], 0};
        }
    }
    const int type = ChooseType(h, palette);
    // Needs the type, so it comes after ChooseType, and it must come before the sizes are narrowed
    // to int below.
    CheckImageSize(h.width, h.height, type);

    // An offset equal to the file size is refused too, so at least one byte exists where the
    // address of the pixel data is taken.
    if (pixelOffset >= size) {
        throw Error("pixel data offset " + Num(pixelOffset) + " is past the end of the file (" +
                    Num(size) + " bytes)");
    }
    // Pixels are read from this offset and not from the end of the palette, so a gap between the
    // two does no harm.
    if (pixelOffset < kFileHeaderBytes + uint64_t{h.headerSize}) {
        throw Error("pixel data offset " + Num(pixelOffset) + " lies inside the header");
    }

    const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
    // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 15 bytes
    // become 16.
    const uint64_t fileRowBytes = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    // The length of RLE data cannot be told from the image size, so DecodeRle checks it code by
    // code instead.
    if (!rle && pixelOffset + fileRowBytes * static_cast<uint64_t>(h.height) > size) {
        throw Error("truncated: " + Num(height) + " rows of " + Num(fileRowBytes) +
                    " bytes from offset " + Num(pixelOffset) + " need " +
                    Num(pixelOffset + fileRowBytes * static_cast<uint64_t>(h.height)) +
                    " bytes, the file has " + Num(size));
    }

    // The fields are signed in the file; a negative resolution is stored as 0.
    const int32_t dpmX = std::max(0, h.dpmX), dpmY = std::max(0, h.dpmY);
    ImagePtr image = NewImage();
    // Type 5 carries its gray ramp implicitly; palette types keep the file's palette.
    CreateOrThrow(*image, type, width, height,
                  IsPaletteType(type) ? palette : std::vector<RGBQUAD>{}, dpmX, dpmY);

    if (rle) {
        std::vector<uint8_t> packed(static_cast<size_t>(fileRowBytes));
        DecodeRle(&file[pixelOffset], size - pixelOffset, h,
                  [&](int64_t fileRow, const uint8_t* indices) {
                      // File row 0 is the bottom one: with 100 rows it lands on y = 99.
                      const int y = height - 1 - static_cast<int>(fileRow);
                      // The 4-bit branch ORs nibbles into this buffer, so leftovers of the
                      // previous row would mix into the new one.
                      std::fill(packed.begin(), packed.end(), 0);
                      for (int x = 0; x < width; ++x) {
                          if (h.bits == 8) {
                              packed[x] = indices[x];
                          } else {
                              // An even column goes to the high nibble and an odd one to the low,
                              // the packing that CheckIndices and the image store expect.
                              packed[x / 2] |=
                                  static_cast<uint8_t>((x & 1) ? indices[x] : indices[x] << 4);
                          }
                      }
                      CheckIndices(packed.data(), width, h.bits, palette.size(), y);
                      image->PutHorLine(0, width - 1, y, packed.data());
                  });
    } else {
        for (int fileRow = 0; fileRow < height; ++fileRow) {
            const uint8_t* src = &file[pixelOffset + fileRowBytes * static_cast<uint64_t>(fileRow)];
            const int y = h.topDown ? fileRow : height - 1 - fileRow;
            // Gray images skip the check: their palette has 256 entries, so no 8-bit value can be
            // out of range.
            if (IsPaletteType(type)) CheckIndices(src, width, h.bits, palette.size(), y);
            image->PutHorLine(0, width - 1, y, src);
        }
    }

    std::string details = Num(h.headerSize) + "-byte header, " + CompressionName(h.compression) +
                          ", " + (h.topDown ? "top-down" : "bottom-up");
    // Reports the palette found in the file, also for an image loaded as gray, which does not keep
    // it.
    if (h.bits <= 8) details += ", " + Num(palette.size()) + "-colour palette in the file";
    return Decoded{std::move(image), details};
}

// Works out every size and offset first, because the file header states them before the data, then
// appends header, masks, palette and rows in that order. The rows must add up to the announced
// total.
std::vector<uint8_t> EncodeBmp(const PRuda& image) {
    const int type = image.GetImageType();
    if (type == ruda::kBgr48 || type == ruda::kGray16) {
        throw Error(std::string("type ") + std::to_string(type) + " (" + TypeName(type) +
                    ") has no BMP form: save it as PNG");
    }
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    const int bits = ruda::QueryFormat(type)->storedBits;  // 16 for the 15-bit type

    std::vector<RGBQUAD> palette;
    if (IsPaletteType(type)) {
        palette = PaletteOf(image);
        // A colour count of 0 would tell a reader to expect a full palette, so an empty one is
        // written as a single black entry.
        if (palette.empty()) palette.push_back(RGBQUAD{0, 0, 0, 0});
    } else if (type == ruda::kGray8) {
        // The ramp is written out in full, which lets ChooseType recognise the file as gray when
        // it is read back.
        palette.resize(256);
        for (int i = 0; i < 256; ++i) {
            const BYTE v = static_cast<BYTE>(i);
            palette[i] = RGBQUAD{v, v, v, 0};
        }
    }
    const bool masks565 = type == ruda::kRgb565;
    const bool alpha = type == ruda::kBgra32;
    // The 40-byte form followed by three masks has no room for an alpha mask, so alpha images get
    // the 108-byte header, which holds four.
    const uint32_t infoBytes = alpha ? 108 : 40;
    const uint32_t maskBytes = masks565 ? 12 : 0;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    // Gives 1078 for gray, 66 for 5-6-5 and 122 for alpha images. It has to match the bytes
    // appended below, since readers find the pixels by it.
    const uint64_t offset = kFileHeaderBytes + infoBytes + maskBytes + palette.size() * 4;
    const uint64_t total = offset + rowBytes * static_cast<uint64_t>(height);
    // The file size field has 32 bits. This check also makes the narrowing casts of offset, total
    // and pixel bytes below lossless.
    if (total > 0xFFFFFFFFu) throw Error("the image is too large for a BMP file (4 GiB)");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(total));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(offset));
    Put32(out, infoBytes);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));  // positive: bottom-up
    // The number of colour planes, which is 1 in every BMP.
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bits));
    Put32(out, masks565 || alpha ? kBitFields : kRgb);
    Put32(out, static_cast<uint32_t>(rowBytes * static_cast<uint64_t>(height)));
    Put32(out, static_cast<uint32_t>(std::max(0, image.GetDpmX())));
    Put32(out, static_cast<uint32_t>(std::max(0, image.GetDpmY())));
    Put32(out, static_cast<uint32_t>(palette.size()));
    Put32(out, 0);
    if (masks565) {
        Put32(out, 0xF800);
        Put32(out, 0x07E0);
        Put32(out, 0x001F);
    }
    if (alpha) {  // the rest of a 108-byte header: masks, colour space 'sRGB', unused fields
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, 0xFF000000u);
        Put32(out, 0x73524742);
        // Completes the header: 40 bytes, 16 of masks and 4 of colour space make 60, and 48 more
        // reach the 108 announced in infoBytes.
        out.resize(out.size() + 48, 0);
    }
    for (const RGBQUAD& c : palette) {
        out.push_back(c.rgbBlue);
        out.push_back(c.rgbGreen);
        out.push_back(c.rgbRed);
        out.push_back(0);
    }
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        // Clears the previous row and leaves the padding bytes at the end of the row zero.
        std::fill(row.begin(), row.end(), 0);
        image.GetHorLine(0, width - 1, height - 1 - fileRow, row.data());
        // For 13 pixels of 1 bit, 5 bits of byte 1 are in use, so the mask is 0xF8 and its low
        // three bits are cleared. Whole-byte pixels have no such remainder.
        const int used = (width * bits) % 8;  // clear the bits past the last packed pixel
        if (bits < 8 && used)
            row[static_cast<size_t>(width * bits / 8)] &= static_cast<uint8_t>(0xFF << (8 - used));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace vivi::tool
