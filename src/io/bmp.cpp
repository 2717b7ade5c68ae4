// BMP files, read and written without a library.
//
// Reads every header in use: the 12-byte core (OS/2 1.x) header with its palette of 3-byte
// entries, OS/2 2.x headers of 16 to 64 bytes, and the 40-, 52-, 56-, 108- and 124-byte info
// headers. 1-, 4- and 8-bit palette images (8-bit with the 256-entry gray ramp loads as gray,
// type 5), RLE4 and RLE8, OS/2 RLE24, 16- and 32-bit pixels with or without bit-field masks
// (BI_BITFIELDS, BI_ALPHABITFIELDS), 24-bit, and BMPs that wrap a whole PNG or JPEG file
// (compression 5 and 4), which go through those readers; bottom-up and top-down rows. OS/2
// Huffman 1D is refused by name.
//
// Bit fields: masks that match a store type load as that type (16-bit 5-5-5 as 4 and 5-6-5 as
// 6; 32-bit 8-bit B, G, R as 7, with the 8-bit alpha mask on top as 10). Any other contiguous
// masks are scaled to 8 bits a channel by v * 255 / max, rounded, into 24-bit colour (type 1),
// or into colour with alpha (type 10) when an alpha mask is given, however narrow (5-5-5-1).
//
// Writes every type (the 16-bit-sample types 8 and 9 rounded to 24-bit colour and 8-bit gray),
// bottom-up, uncompressed (5-6-5 and alpha with bit-field masks), row by row into a sink; an
// ICC profile goes into a 124-byte header ('MBED'), its bytes after the pixels.
//
// The file is read forward as decoding goes: the headers, masks and palette (a kilobyte or so),
// then the pixel rows one at a time (RLE data a run at a time), then a V5 header's ICC profile
// where it lies after them; only a row's worth is ever held beside the image.
// Nothing in a header is trusted: sizes, offsets and counts are checked in 64-bit arithmetic
// against the file's length (where it is known) before anything is allocated, every RLE escape is
// bounds-checked against the row and the image, and every palette index is checked against the
// palette. The store's rows have the BMP layout (bottom-up, padded to 4 bytes, 1- and 4-bit pixels
// packed high bits first, little-endian 16- and 32-bit words), so pixels move as raw runs. RLE
// runs go straight into the store's rows (never more than 255 pixels at a time), so a few bytes
// that declare a huge, mostly empty image cost the image and nothing more.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/codec.h"

namespace ruda_io {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5,
                   kAlphaBitFields = 6;
// OS/2 2.x gives 3 and 4 other meanings.
constexpr uint32_t kOs2Huffman = 3, kOs2Rle24 = 4;
constexpr uint32_t kFileHeaderBytes = 14;

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t S32(const uint8_t* p) {
    return static_cast<int32_t>(U32(p));
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string Num(uint64_t v) {
    return std::to_string(v);
}

std::string Hex(uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

// The front of the file (headers, masks, palette), read as far as it is asked for.
class Front {
  public:
    explicit Front(Source& source) : source_(source) {}
    bool Has(uint64_t bytes) {
        if (bytes > kMaxFront) return false;
        if (bytes > bytes_.size()) {
            const size_t had = bytes_.size();
            bytes_.resize(static_cast<size_t>(bytes));
            const size_t got = source_.Read(bytes_.data() + had, bytes_.size() - had);
            bytes_.resize(had + got);
        }
        return bytes_.size() >= bytes;
    }
    const uint8_t* At(uint64_t offset) const { return bytes_.data() + offset; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    Source& source() { return source_; }

  private:
    static constexpr uint64_t kMaxFront = 1 << 16;
    Source& source_;
    std::vector<uint8_t> bytes_;
};

// The bytes from an offset on: what the front holds past it, then the rest of the file.
class PixelStream : public ruda::io::Reader {
  public:
    // False when the file ends before offset.
    bool Start(Front& front, uint64_t offset) {
        source_ = &front.source();
        std::vector<uint8_t>& bytes = front.bytes();
        if (offset < bytes.size()) {
            prefix_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
            return true;
        }
        return source_->Skip(offset - bytes.size());
    }
    int64_t Read(void* out, size_t size) override {
        auto* to = static_cast<uint8_t*>(out);
        size_t done = 0;
        if (used_ < prefix_.size()) {
            done = std::min(size, prefix_.size() - used_);
            std::memcpy(to, prefix_.data() + used_, done);
            used_ += done;
        }
        if (done < size) done += source_->Read(to + done, size - done);
        return static_cast<int64_t>(done);
    }
    // Makes `bytes` bytes readable at Data(); returns how many are (fewer only at the end).
    size_t Want(size_t bytes) {
        size_t have = window_.size() - begin_;
        if (have >= bytes) return bytes;
        window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(begin_));
        begin_ = 0;
        const size_t more = std::max<size_t>(bytes - have, 4096);
        window_.resize(have + more);
        const size_t got = static_cast<size_t>(Read(window_.data() + have, more));
        window_.resize(have + got);
        have += got;
        return std::min(have, bytes);
    }
    const uint8_t* Data() const { return window_.data() + begin_; }
    void Consume(size_t bytes) { begin_ += bytes; }

  private:
    Source* source_ = nullptr;
    std::vector<uint8_t> prefix_;
    size_t used_ = 0;
    std::vector<uint8_t> window_;
    size_t begin_ = 0;
};

// Up to `length` bytes of another reader.
class LimitedReader : public ruda::io::Reader {
  public:
    LimitedReader(ruda::io::Reader& inner, uint64_t length) : inner_(inner), left_(length) {}
    int64_t Read(void* out, size_t size) override {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size, left_));
        if (take == 0) return 0;
        const int64_t got = inner_.Read(out, take);
        if (got > 0) left_ -= static_cast<uint64_t>(got);
        return got;
    }
    int64_t Size() const override { return size_; }
    int64_t size_ = -1;

  private:
    ruda::io::Reader& inner_;
    uint64_t left_;
};

struct Header {
    uint32_t headerSize = 0;
    bool os2 = false;  // an OS/2 2.x header (16 to 64 bytes)
    int64_t width = 0;
    int64_t height = 0;  // rows, positive
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = kRgb;
    uint32_t imageBytes = 0;  // biSizeImage
    int32_t dpmX = 0, dpmY = 0;
    uint32_t colours = 0;  // biClrUsed
    bool fields = false;   // pixels are read through the masks below
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    uint64_t paletteOffset = 0;  // from the start of the file
    uint32_t paletteEntryBytes = 4;
    bool embeddedProfile = false;  // a V5 header's colour space 'MBED'
    uint64_t profileOffset = 0, profileBytes = 0;
};

bool IsRle(const Header& h) {
    return h.compression == kRle8 || h.compression == kRle4 ||
           (h.os2 && h.compression == kOs2Rle24);
}

std::string CompressionName(const Header& h) {
    if (h.os2 && h.compression == kOs2Rle24) return "RLE24";
    switch (h.compression) {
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

// A field of an OS/2 2.x header that may be cut short: 0 when it lies past the header.
uint32_t Os2Field(const uint8_t* header, uint32_t headerSize, uint32_t offset, uint32_t bytes) {
    if (offset + bytes > headerSize) return 0;
    return bytes == 2 ? U16(header + offset) : U32(header + offset);
}

Header ReadHeader(Front& file) {
    if (!file.Has(kFileHeaderBytes + 4)) {
        if (file.Has(2) && (*file.At(0) != 'B' || *file.At(1) != 'M')) {
            throw Error("not a BMP file (no 'BM' signature)");
        }
        throw Error("truncated: too short for a BMP header");
    }
    if (*file.At(0) != 'B' || *file.At(1) != 'M') throw Error("not a BMP file (no 'BM' signature)");
    Header h;
    h.headerSize = U32(file.At(14));
    const bool windows = h.headerSize == 40 || h.headerSize == 52 || h.headerSize == 56 ||
                         h.headerSize == 108 || h.headerSize == 124;
    h.os2 = !windows && h.headerSize >= 16 && h.headerSize <= 64;
    if (h.headerSize != 12 && !windows && !h.os2) {
        throw Error("unsupported BMP header size " + Num(h.headerSize) +
                    " (known: 12, 16 to 64, 108, 124)");
    }
    if (!file.Has(kFileHeaderBytes + uint64_t{h.headerSize})) {
        throw Error("truncated: the " + Num(h.headerSize) + "-byte header is cut short");
    }
    const uint8_t* p = file.At(14);
    if (h.headerSize == 12) {
        h.width = U16(p + 4);
        h.height = U16(p + 6);
        h.bits = U16(p + 10);
        h.paletteEntryBytes = 3;
    } else {
        h.width = S32(p + 4);
        const int32_t height = S32(p + 8);
        if (height == INT32_MIN) throw Error("height -2147483648 is out of range");
        h.topDown = height < 0;
        h.height = height < 0 ? -static_cast<int64_t>(height) : height;
        h.bits = U16(p + 14);
        h.compression = Os2Field(p, h.headerSize, 16, 4);
        h.imageBytes = Os2Field(p, h.headerSize, 20, 4);
        h.dpmX = static_cast<int32_t>(Os2Field(p, h.headerSize, 24, 4));
        h.dpmY = static_cast<int32_t>(Os2Field(p, h.headerSize, 28, 4));
        h.colours = Os2Field(p, h.headerSize, 32, 4);
    }
    if (h.headerSize == 124 && U32(p + 56) == 0x4D424544u) {  // 'MBED': a profile in the file
        h.embeddedProfile = true;
        h.profileOffset = kFileHeaderBytes + uint64_t{U32(p + 112)};
        h.profileBytes = U32(p + 116);
    }

    if (h.width < 1) throw Error("width " + std::to_string(h.width) + " is not positive");
    if (h.height < 1) throw Error("height 0: the image has no rows");
    const bool embedded = !h.os2 && (h.compression == kJpeg || h.compression == kPng);
    if (embedded) return h;  // the wrapped file says the rest
    if (h.os2 && h.compression == kOs2Huffman) {
        throw Error("OS/2 Huffman 1D compression is not supported");
    }
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) {
        throw Error("unsupported bit count " + Num(h.bits));
    }
    h.fields = !h.os2 && (h.compression == kBitFields || h.compression == kAlphaBitFields);
    if (h.compression == kRle8 && h.bits != 8) throw Error("RLE8 needs 8-bit pixels");
    if (h.compression == kRle4 && h.bits != 4) throw Error("RLE4 needs 4-bit pixels");
    if (h.os2 && h.compression == kOs2Rle24 && h.bits != 24) {
        throw Error("OS/2 RLE24 needs 24-bit pixels");
    }
    if (h.fields && h.bits != 16 && h.bits != 32) {
        throw Error("bit-field masks need 16- or 32-bit pixels, not " + Num(h.bits));
    }
    if (h.compression > (h.os2 ? kOs2Rle24 : kBitFields) && h.compression != kAlphaBitFields) {
        throw Error("unsupported compression " + Num(h.compression));
    }
    if (IsRle(h) && h.topDown) throw Error("a top-down image cannot be RLE-compressed");

    // Masks: inside the header from 52 bytes on, else after a 40-byte header.
    uint64_t afterHeader = kFileHeaderBytes + uint64_t{h.headerSize};
    if (!h.os2 && (h.fields || h.headerSize >= 52)) {
        const uint64_t at = h.headerSize >= 52 ? kFileHeaderBytes + 40 : afterHeader;
        const bool hasAlpha = h.headerSize >= 56 || h.compression == kAlphaBitFields;
        const uint64_t maskBytes = hasAlpha ? 16 : 12;
        if (!file.Has(at + maskBytes)) {
            throw Error("truncated: the bit-field masks are cut short");
        }
        h.redMask = U32(file.At(at));
        h.greenMask = U32(file.At(at + 4));
        h.blueMask = U32(file.At(at + 8));
        if (hasAlpha) h.alphaMask = U32(file.At(at + 12));
        if (h.headerSize == 40) afterHeader += maskBytes;
    }
    h.paletteOffset = afterHeader;
    return h;
}

// One channel of a bit-field pixel: its mask's shift and largest value.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // 0: the channel is absent (reads as 0)

    explicit Channel(uint32_t m) : mask(m) {
        if (m == 0) return;
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
    }
    // v * 255 / max, rounded to the nearest.
    uint8_t Scaled(uint32_t pixel) const {
        if (max == 0) return 0;
        const uint64_t v = (pixel & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

std::string MaskText(const Header& h) {
    const int digits = h.bits == 16 ? 4 : 8;
    std::string text = "masks R " + Hex(h.redMask, digits) + " G " + Hex(h.greenMask, digits) +
                       " B " + Hex(h.blueMask, digits);
    if (h.alphaMask) text += " A " + Hex(h.alphaMask, digits);
    return text;
}

// Masks must be contiguous runs of bits inside the pixel that do not overlap.
void CheckMasks(const Header& h) {
    const uint32_t masks[4] = {h.redMask, h.greenMask, h.blueMask, h.alphaMask};
    const uint64_t inside = h.bits == 16 ? 0xFFFF : 0xFFFFFFFFu;
    uint32_t seen = 0;
    for (uint32_t mask : masks) {
        const uint64_t m = mask;
        const uint64_t low = m & (~m + 1);  // the lowest set bit
        const bool contiguous = m == 0 || ((m + low) & m) == 0;
        if (!contiguous || (m & ~inside) || (mask & seen)) {
            throw Error(std::to_string(h.bits) + "-bit " + MaskText(h) +
                        (contiguous ? (mask & seen) ? " overlap" : " reach past the pixel"
                                    : " are not contiguous runs of bits"));
        }
        seen |= mask;
    }
    if (h.redMask == 0 && h.greenMask == 0 && h.blueMask == 0) {
        throw Error(std::to_string(h.bits) + "-bit bit fields without a colour mask");
    }
}

// The image type a header maps to; scaled is set when the pixels go through the masks.
int ChooseType(const Header& h, const std::vector<RGBQUAD>& palette, bool& scaled) {
    scaled = false;
    switch (h.bits) {
        case 1:
            return ruda::kBilevel;
        case 4:
            return ruda::kPalette4;
        case 8: {
            if (palette.size() != 256) return ruda::kPalette8;
            for (size_t i = 0; i < 256; ++i) {
                const RGBQUAD& c = palette[i];
                if (c.rgbRed != i || c.rgbGreen != i || c.rgbBlue != i) return ruda::kPalette8;
            }
            return ruda::kGray8;
        }
        case 24:
            return ruda::kBgr24;
        default:
            break;
    }
    if (!h.fields) return h.bits == 16 ? ruda::kRgb555 : ruda::kBgrx32;
    CheckMasks(h);
    if (h.bits == 16 && h.alphaMask == 0 && h.blueMask == 0x001F) {
        if (h.redMask == 0x7C00 && h.greenMask == 0x03E0) return ruda::kRgb555;
        if (h.redMask == 0xF800 && h.greenMask == 0x07E0) return ruda::kRgb565;
    }
    if (h.bits == 32 && h.redMask == 0xFF0000 && h.greenMask == 0xFF00 && h.blueMask == 0xFF) {
        if (h.alphaMask == 0) return ruda::kBgrx32;
        if (h.alphaMask == 0xFF000000u) return ruda::kBgra32;
    }
    scaled = true;
    return h.alphaMask ? ruda::kBgra32 : ruda::kBgr24;
}

// Bit-field pixels of a file row scaled to B, G, R (and A) bytes of the store's row.
void ScaleFieldRow(const uint8_t* src, int width, const Header& h, bool alpha, uint8_t* out) {
    const Channel red(h.redMask), green(h.greenMask), blue(h.blueMask), opacity(h.alphaMask);
    const int step = alpha ? 4 : 3;
    for (int x = 0; x < width; ++x) {
        const uint32_t pixel = h.bits == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
        uint8_t* q = out + step * x;
        q[0] = blue.Scaled(pixel);
        q[1] = green.Scaled(pixel);
        q[2] = red.Scaled(pixel);
        if (alpha) q[3] = opacity.Scaled(pixel);
    }
}

// Palette indices of a packed row must name palette entries.
void CheckIndices(const uint8_t* row, int64_t width, uint32_t bits, size_t entries, int64_t y) {
    for (int64_t x = 0; x < width; ++x) {
        unsigned index;
        if (bits == 8) {
            index = row[x];
        } else if (bits == 4) {
            index = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
        } else {
            index = (row[x / 8] >> (7 - (x & 7))) & 1;
        }
        if (index >= entries) {
            throw Error("palette index " + Num(index) + " at column " + Num(x) + ", row " + Num(y) +
                        " is out of range (" + Num(entries) + " colours)");
        }
    }
}

// Decodes RLE8, RLE4 or RLE24 data straight into image: each run (at most 255 pixels) is
// packed into a small buffer, its palette indices checked, and put at its place in its row.
// Pixels that a delta or an end of line skips keep the 0 of a new image.
void DecodeRle(PixelStream& in, const Header& h, size_t paletteEntries, PRuda& image,
               const ReadContext& context) {
    const uint32_t bits = h.bits;  // 4, 8 or 24
    const std::string name = CompressionName(h);
    const int64_t width = h.width, height = h.height;
    uint8_t run[255 * 3];
    int64_t x = 0, y = 0;  // y counts rows from the bottom, as the file does
    auto where = [&] { return " at column " + Num(x) + ", row " + Num(y) + " from the bottom"; };
    auto needRoom = [&](uint64_t pixels, const char* what) {
        if (y >= height) throw Error(name + " " + what + " past the last row" + where());
        if (static_cast<uint64_t>(x) + pixels > static_cast<uint64_t>(width)) {
            throw Error(name + " " + what + " of " + Num(pixels) +
                        " pixels runs past the end of the row" + where() + " (width " + Num(width) +
                        ")");
        }
    };
    // Pixel i of the run buffer from value bytes: an index (4 or 8 bits) or B, G, R.
    auto set = [&](unsigned i, const uint8_t* value, unsigned nibble) {
        if (bits == 24) {
            std::memcpy(run + 3 * i, value, 3);
            return;
        }
        const unsigned index = bits == 4 ? (nibble ? value[0] & 0x0F : value[0] >> 4) : value[0];
        if (index >= paletteEntries) {
            throw Error("palette index " + Num(index) + " at column " + Num(x + i) + ", row " +
                        Num(height - 1 - y) + " is out of range (" + Num(paletteEntries) +
                        " colours)");
        }
        if (bits == 8) {
            run[i] = static_cast<uint8_t>(index);
        } else if (i & 1) {
            run[i / 2] |= static_cast<uint8_t>(index);
        } else {
            run[i / 2] = static_cast<uint8_t>(index << 4);
        }
    };
    auto put = [&](unsigned count) {
        const int row = static_cast<int>(height - 1 - y);
        image.PutHorLine(static_cast<int>(x), static_cast<int>(x + count - 1), row, run);
        x += count;
    };
    const unsigned valueBytes = bits == 24 ? 3 : 1;
    for (;;) {
        if (in.Want(2) < 2) {
            // All rows done and only the end-of-bitmap marker missing: accepted.
            if (y >= height) break;
            throw Error("truncated: " + name + " data ends before the end-of-bitmap marker" +
                        where());
        }
        const uint8_t count = in.Data()[0], escape = in.Data()[1];
        if (count > 0) {  // encoded run: count pixels of one value (RLE4: its two nibbles)
            if (in.Want(1 + valueBytes) < 1 + valueBytes) {
                throw Error("truncated: " + name + " run is cut short" + where());
            }
            uint8_t value[3];
            std::memcpy(value, in.Data() + 1, valueBytes);
            in.Consume(1 + valueBytes);
            needRoom(count, "run");
            for (unsigned i = 0; i < count; ++i)
                set(i, value, i & 1);
            put(count);
            continue;
        }
        in.Consume(2);
        if (escape == 0) {  // end of line
            x = 0;
            ++y;
            context.Rows(std::min(y, height), height);
        } else if (escape == 1) {  // end of bitmap
            break;
        } else if (escape == 2) {  // delta: move right dx and up dy rows
            if (in.Want(2) < 2) throw Error("truncated: " + name + " delta is cut short" + where());
            const uint8_t dx = in.Data()[0], dy = in.Data()[1];
            in.Consume(2);
            if (x + dx > width || y + dy >= height) {
                throw Error(name + " delta (" + Num(dx) + ", " + Num(dy) +
                            ") moves past the image" + where());
            }
            x += dx;
            y += dy;
        } else {  // literal run of `escape` pixels, its bytes padded to an even number
            const unsigned pixels = escape;
            const uint64_t bytes = bits == 4 ? (pixels + 1u) / 2 : uint64_t{pixels} * valueBytes;
            needRoom(pixels, "literal run");
            const size_t padded = static_cast<size_t>((bytes + 1) & ~uint64_t{1});
            if (in.Want(padded) < bytes) {
                throw Error("truncated: " + name + " literal run is cut short" + where());
            }
            const uint8_t* data = in.Data();
            for (unsigned i = 0; i < pixels; ++i) {
                set(i, data + (bits == 4 ? i / 2 : i * valueBytes), i & 1);
            }
            put(pixels);
            in.Consume(in.Want(padded));
        }
    }
}

// A BMP that wraps a whole PNG or JPEG file: that file, read by its own reader.
Decoded DecodeEmbedded(Front& file, const Header& h, const ReadContext& context) {
    const uint64_t offset = U32(file.At(10));
    const char* kind = h.compression == kPng ? "PNG" : "JPEG";
    const int64_t size = file.source().size();
    PixelStream pixels;
    if ((size >= 0 && offset >= static_cast<uint64_t>(size)) || !pixels.Start(file, offset)) {
        throw Error("the embedded " + std::string(kind) + " at offset " + Num(offset) +
                    " is past the end of the file");
    }
    uint64_t length = size >= 0 ? static_cast<uint64_t>(size) - offset : UINT64_MAX;
    if (h.imageBytes != 0) length = std::min<uint64_t>(length, h.imageBytes);
    LimitedReader inner(pixels, length);
    if (length != UINT64_MAX) inner.size_ = static_cast<int64_t>(length);
    Source innerSource(inner);
    Decoded decoded;
    try {
        decoded = h.compression == kPng ? DecodePng(innerSource, context)
                                        : DecodeJpeg(innerSource, context);
    } catch (const Error& error) {
        throw Error("the embedded " + std::string(kind) + ": " + error.what(), error.code());
    }
    decoded.details =
        Num(h.headerSize) + "-byte header, embedded " + kind + " (" + decoded.details + ")";
    return decoded;
}

// Reads a V5 header's profile once the stream stands at or before it.
void ReadProfile(PixelStream& in, uint64_t position, const Header& h, const ReadContext& context,
                 Metadata& metadata) {
    if (!context.metadata || !h.embeddedProfile || h.profileBytes == 0) return;
    if (h.profileOffset < position || h.profileBytes > (uint64_t{64} << 20)) return;
    std::vector<uint8_t> skip(4096);
    for (uint64_t gap = h.profileOffset - position; gap > 0;) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(gap, skip.size()));
        if (static_cast<size_t>(in.Read(skip.data(), take)) < take) return;
        gap -= take;
    }
    std::vector<uint8_t> profile;
    while (profile.size() < h.profileBytes) {
        const size_t had = profile.size();
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(h.profileBytes - had, uint64_t{1} << 20));
        profile.resize(had + take);
        const size_t got = static_cast<size_t>(in.Read(profile.data() + had, take));
        if (got < take) return;  // a profile cut short is left out
    }
    metadata.icc = std::move(profile);
}

}  // namespace

Decoded DecodeBmp(Source& source, const ReadContext& context) {
    Front file(source);
    const Header h = ReadHeader(file);
    if (!h.os2 && (h.compression == kJpeg || h.compression == kPng)) {
        return DecodeEmbedded(file, h, context);
    }
    const int64_t knownSize = source.size();
    const uint64_t pixelOffset = U32(file.At(10));

    // Palette. Core and OS/2 2.x files often hold fewer entries than the bit count allows
    // without saying so: the palette then ends where the pixels begin.
    std::vector<RGBQUAD> palette;
    if (h.bits <= 8) {
        const uint64_t maxEntries = uint64_t{1} << h.bits;
        uint64_t entries = h.colours == 0 ? maxEntries : h.colours;
        if (entries > maxEntries) {
            throw Error("palette of " + Num(entries) + " colours is too large for " + Num(h.bits) +
                        "-bit pixels");
        }
        if ((h.headerSize == 12 || h.os2) && h.colours == 0 && pixelOffset > h.paletteOffset) {
            entries = std::max<uint64_t>(
                1, std::min(entries, (pixelOffset - h.paletteOffset) / h.paletteEntryBytes));
        }
        if (!file.Has(h.paletteOffset + entries * h.paletteEntryBytes)) {
            throw Error("truncated: the palette of " + Num(entries) +
                        " colours runs past the end of the file");
        }
        palette.resize(static_cast<size_t>(entries));
        for (size_t i = 0; i < palette.size(); ++i) {
            const uint8_t* e = file.At(h.paletteOffset + i * h.paletteEntryBytes);
            palette[i] = RGBQUAD{e[0], e[1], e[2], 0};
        }
    }
    bool scaled = false;
    const int type = ChooseType(h, palette, scaled);
    CheckImageSize(context, h.width, h.height, type);

    if (knownSize >= 0 && pixelOffset >= static_cast<uint64_t>(knownSize)) {
        throw Error("pixel data offset " + Num(pixelOffset) + " is past the end of the file (" +
                    Num(static_cast<uint64_t>(knownSize)) + " bytes)");
    }
    if (pixelOffset < kFileHeaderBytes + uint64_t{h.headerSize}) {
        throw Error("pixel data offset " + Num(pixelOffset) + " lies inside the header");
    }

    const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
    const uint64_t fileRowBytes = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    const bool rle = IsRle(h);
    const uint64_t pixelBytes = fileRowBytes * static_cast<uint64_t>(h.height);
    if (!rle && knownSize >= 0 && pixelOffset + pixelBytes > static_cast<uint64_t>(knownSize)) {
        throw Error("truncated: " + Num(height) + " rows of " + Num(fileRowBytes) +
                    " bytes from offset " + Num(pixelOffset) + " need " +
                    Num(pixelOffset + pixelBytes) + " bytes, the file has " +
                    Num(static_cast<uint64_t>(knownSize)));
    }

    Decoded decoded;
    std::string& details = decoded.details;
    details = Num(h.headerSize) + "-byte " + (h.os2 ? "OS/2 2.x " : "") + "header, " +
              CompressionName(h) + ", " + (h.topDown ? "top-down" : "bottom-up");
    if (h.bits <= 8) {
        details += ", " + Num(palette.size()) + "-colour palette in the file" +
                   (h.paletteEntryBytes == 3 ? " (3-byte entries)" : "");
    }
    if (h.fields) details += ", " + MaskText(h) + (scaled ? " (scaled to 8 bits)" : "");
    if (h.embeddedProfile) details += ", embedded ICC profile";

    const int32_t dpmX = std::max(0, h.dpmX), dpmY = std::max(0, h.dpmY);
    decoded.type = type;
    decoded.width = width;
    decoded.height = height;
    decoded.paletteSize = IsPaletteType(type) ? static_cast<int>(palette.size()) : 0;
    decoded.dpmX = dpmX;
    decoded.dpmY = dpmY;
    if (context.headerOnly) {
        // A profile after the pixels is read by skipping them (no more is held than a buffer).
        PixelStream tail;
        const uint64_t frontEnd = file.bytes().size();
        if (h.embeddedProfile && h.profileOffset >= frontEnd && tail.Start(file, frontEnd)) {
            ReadProfile(tail, frontEnd, h, context, decoded.metadata);
        }
        return decoded;
    }

    // Type 5 carries its gray ramp implicitly; palette types keep the file's palette.
    decoded.image = CreateImage(context, type, width, height,
                                IsPaletteType(type) ? palette : std::vector<RGBQUAD>{}, dpmX, dpmY);
    PRuda& image = *decoded.image;

    // A profile between the palette and the pixels is read on the way to them.
    PixelStream in;
    const uint64_t frontEnd = file.bytes().size();
    if (h.embeddedProfile && h.profileOffset >= frontEnd && h.profileOffset < pixelOffset) {
        if (!in.Start(file, frontEnd)) throw Error("truncated: the file ends before its pixels");
        ReadProfile(in, frontEnd, h, context, decoded.metadata);
        const uint64_t at = frontEnd + (decoded.metadata.icc.empty() ? 0 : h.profileBytes);
        std::vector<uint8_t> skip(4096);
        for (uint64_t gap = pixelOffset > at ? pixelOffset - at : 0; gap > 0;) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(gap, skip.size()));
            if (static_cast<size_t>(in.Read(skip.data(), take)) < take) {
                throw Error("truncated: the file ends before its pixels");
            }
            gap -= take;
        }
    } else if (!in.Start(file, pixelOffset)) {
        throw Error("pixel data offset " + Num(pixelOffset) + " is past the end of the file");
    }

    uint64_t position = pixelOffset;
    if (rle) {
        DecodeRle(in, h, palette.size(), image, context);
        position = UINT64_MAX;  // where the RLE data ended is not tracked
    } else {
        std::vector<uint8_t> fileRow(static_cast<size_t>(fileRowBytes));
        std::vector<uint8_t> converted(scaled ? static_cast<size_t>(StoredRowBytes(width, type))
                                              : 0);
        for (int row = 0; row < height; ++row) {
            if (static_cast<size_t>(in.Read(fileRow.data(), fileRow.size())) < fileRow.size()) {
                throw Error("truncated: the pixel rows end at row " + Num(row) + " of " +
                            Num(height));
            }
            const uint8_t* src = fileRow.data();
            const int y = h.topDown ? row : height - 1 - row;
            if (IsPaletteType(type)) CheckIndices(src, width, h.bits, palette.size(), y);
            if (scaled) {
                ScaleFieldRow(src, width, h, type == ruda::kBgra32, converted.data());
                src = converted.data();
            }
            image.PutHorLine(0, width - 1, y, src);
            context.Rows(row + 1, height);
        }
        position = pixelOffset + pixelBytes;
    }
    if (position != UINT64_MAX && decoded.metadata.icc.empty()) {
        ReadProfile(in, position, h, context, decoded.metadata);
    }
    return decoded;
}

namespace {

// The layout EncodeBmp writes for an image.
struct BmpLayout {
    int type = 0;  // the type the rows are written as (16-bit samples go as 8-bit ones)
    int bits = 0;
    uint32_t infoBytes = 40;
    uint32_t maskBytes = 0;
    bool masks565 = false, alpha = false;
    std::vector<RGBQUAD> palette;
    uint64_t rowBytes = 0;
    uint64_t offset = 0;
    uint64_t profileBytes = 0;
    uint64_t total = 0;
};

BmpLayout LayoutOf(const PRuda& image, const Metadata* metadata) {
    BmpLayout l;
    const int stored = image.GetImageType();
    l.type = stored == ruda::kGray16  ? ruda::kGray8
             : stored == ruda::kBgr48 ? ruda::kBgr24
                                      : stored;
    const ruda::FormatInfo* format = ruda::QueryFormat(l.type);
    l.bits = format ? format->storedBits : 0;  // 16 for the 15-bit type
    if (IsPaletteType(l.type)) {
        l.palette = PaletteOf(image);
        if (l.palette.empty()) l.palette.push_back(RGBQUAD{0, 0, 0, 0});
    } else if (l.type == ruda::kGray8) {
        l.palette.resize(256);
        for (int i = 0; i < 256; ++i) {
            const BYTE v = static_cast<BYTE>(i);
            l.palette[i] = RGBQUAD{v, v, v, 0};
        }
    }
    l.masks565 = l.type == ruda::kRgb565;
    l.alpha = l.type == ruda::kBgra32;
    l.profileBytes = metadata ? metadata->icc.size() : 0;
    // A profile needs the 124-byte header; its masks then lie inside it.
    l.infoBytes = l.profileBytes ? 124 : l.alpha ? 108 : 40;
    l.maskBytes = l.masks565 && l.infoBytes == 40 ? 12 : 0;
    l.rowBytes = (static_cast<uint64_t>(image.GetImageWidth()) * l.bits + 31) / 32 * 4;
    l.offset = kFileHeaderBytes + l.infoBytes + l.maskBytes + l.palette.size() * 4;
    l.total =
        l.offset + l.rowBytes * static_cast<uint64_t>(image.GetImageHeight()) + l.profileBytes;
    return l;
}

}  // namespace

uint64_t BmpFileBytes(const PRuda& image, const Metadata* metadata) {
    return LayoutOf(image, metadata).total;
}

void EncodeBmp(const PRuda& image, Sink& sink, const WriteContext& context) {
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    const BmpLayout l = LayoutOf(image, context.metadata);
    if (l.total > 0xFFFFFFFFu) throw Error("the image is too large for a BMP file (4 GiB)");

    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(l.total));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(l.offset));
    Put32(out, l.infoBytes);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));  // positive: bottom-up
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(l.bits));
    Put32(out, l.masks565 || l.alpha ? kBitFields : kRgb);
    const uint64_t pixelBytes = l.rowBytes * static_cast<uint64_t>(height);
    Put32(out, static_cast<uint32_t>(pixelBytes));
    Put32(out, static_cast<uint32_t>(std::max(0, image.GetDpmX())));
    Put32(out, static_cast<uint32_t>(std::max(0, image.GetDpmY())));
    Put32(out, static_cast<uint32_t>(l.palette.size()));
    Put32(out, 0);
    if (l.infoBytes == 40) {
        if (l.masks565) {
            Put32(out, 0xF800);
            Put32(out, 0x07E0);
            Put32(out, 0x001F);
        }
    } else {  // the rest of a 108- or 124-byte header: masks, colour space, unused fields
        Put32(out, l.masks565 ? 0xF800 : l.alpha ? 0x00FF0000 : 0);
        Put32(out, l.masks565 ? 0x07E0 : l.alpha ? 0x0000FF00 : 0);
        Put32(out, l.masks565 ? 0x001F : l.alpha ? 0x000000FF : 0);
        Put32(out, l.alpha ? 0xFF000000u : 0);
        Put32(out, l.profileBytes ? 0x4D424544 : 0x73524742);  // 'MBED' or 'sRGB'
        out.resize(out.size() + 48, 0);
        if (l.infoBytes == 124) {
            Put32(out, 4);  // intent: pictures
            Put32(out, static_cast<uint32_t>(l.offset + pixelBytes - kFileHeaderBytes));
            Put32(out, static_cast<uint32_t>(l.profileBytes));
            Put32(out, 0);
        }
    }
    for (const RGBQUAD& c : l.palette) {
        out.push_back(c.rgbBlue);
        out.push_back(c.rgbGreen);
        out.push_back(c.rgbRed);
        out.push_back(0);
    }
    sink.Write(out.data(), out.size());
    std::vector<uint8_t> row(static_cast<size_t>(l.rowBytes));
    const int bits = l.bits;
    const bool narrowed = l.type != image.GetImageType();
    std::unique_ptr<FlatRows> flat(narrowed ? new FlatRows(image, 0xFFFFFF) : nullptr);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        std::fill(row.begin(), row.end(), 0);
        const int y = height - 1 - fileRow;
        if (flat) {
            std::memcpy(row.data(), flat->Row(y),
                        static_cast<size_t>(width) * (l.type == ruda::kGray8 ? 1 : 3));
        } else {
            image.GetHorLine(0, width - 1, y, row.data());
        }
        const uint64_t rowBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bits);
        const unsigned used = rowBits % 8;  // clear the bits past the last packed pixel
        if (bits < 8 && used)
            row[static_cast<size_t>(rowBits / 8)] &= static_cast<uint8_t>(0xFF << (8 - used));
        sink.Write(row.data(), row.size());
        context.Rows(fileRow + 1, height);
    }
    if (l.profileBytes) sink.Write(context.metadata->icc.data(), context.metadata->icc.size());
}

}  // namespace ruda_io
