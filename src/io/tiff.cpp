// TIFF files through libtiff.
//
// Reads, from the page asked for (a directory; every page counted for `pages`): bilevel (1-bit
// gray either way round, or a 2-colour palette) -> 0; palette 2/4-bit -> 2, 8-bit -> 3; gray
// 2/4/8-bit -> 5 (scaled, white-is-zero inverted), 16-bit -> 9; RGB 8-bit -> 1, 16-bit -> 8;
// RGB with an extra (alpha) sample -> 10 (16-bit samples cut to 8); JPEG-compressed YCbCr as
// RGB; anything else (CMYK, separate planes, Lab...) through libtiff's RGBA reader -> 10 or 1.
// Any compression libtiff has (none, PackBits, CCITT G3/G4, LZW, Deflate, JPEG), strips or
// tiles, read a strip row or a band of tiles at a time. Resolution, the ICC profile and the XMP
// packet are kept. libtiff needs to seek: a file or memory is read in place, a stream is read
// whole first (within the limit).
// Writes every type: 0 as 1-bit gray (G4 by default; a palette that is not black and white as
// a 1-bit palette image), 2 and 3 as 4- and 8-bit palette images, 5 and 9 as gray, 1, 4, 6, 7 as
// 8-bit RGB, 8 as 16-bit RGB, 10 as RGBA (unassociated alpha); LZW with the horizontal predictor
// by default, or the compression asked for. libtiff writes to a temporary file (it seeks back
// to patch offsets), which is then streamed to the sink.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/codec.h"

namespace ruda_io {
namespace {

// ---- libtiff's input and output --------------------------------------------------------------

struct TiffFile {
    // Borrowed from the Source in DecodeTiff and left null while writing. The callbacks test out
    // first, then inMemory, and use reader when neither is set.
    ruda::io::Reader* reader = nullptr;  // read at offsets, or
    std::vector<uint8_t> whole;          // the whole of a stream
    bool inMemory = false;
    FILE* out = nullptr;  // writing: a temporary file
    // Used for reading alone: a temporary file keeps its own position and is measured by SizeProc
    // when asked. size must be set before Open, since SeekProc and SizeProc rely on it.
    uint64_t position = 0, size = 0;
    // The first message libtiff reported, put there by OnTiffError and added by Fail to the
    // exception text.
    std::string error;
};

// Serves libtiff's reads from one of three places: the temporary file while writing, the buffered
// stream, or the Reader at the current position. A short count tells libtiff the data ended, and
// -1 reports a failed read. Except for the temporary file, position moves on by the bytes really
// read, not by the bytes asked for.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* f = static_cast<TiffFile*>(handle);
    if (f->out) return static_cast<tmsize_t>(std::fread(buffer, 1, size, f->out));
    int64_t got = 0;
    if (f->inMemory) {
        // SeekProc accepts a position beyond the end, so the bytes left are worked out without
        // letting the unsigned subtraction wrap. With 100 bytes held and position 120, left is 0
        // and nothing is copied.
        const uint64_t left = f->position < f->whole.size() ? f->whole.size() - f->position : 0;
        got = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(size), left));
        if (got > 0) std::memcpy(buffer, f->whole.data() + f->position, static_cast<size_t>(got));
    } else {
        got = f->reader->ReadAt(buffer, static_cast<size_t>(size), f->position);
        if (got < 0) return -1;
    }
    f->position += static_cast<uint64_t>(got);
    return static_cast<tmsize_t>(got);
}

// Without a temporary file the TIFF is open for reading, and a count of 0 tells libtiff that
// nothing was written.
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* f = static_cast<TiffFile*>(handle);
    if (!f->out) return 0;
    return static_cast<tmsize_t>(std::fwrite(buffer, 1, static_cast<size_t>(size), f->out));
}

// Moves the temporary file's own position, or just the position number when reading, where no
// input is touched until the next ReadProc. Returns the new offset from the start, as libtiff
// expects.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<TiffFile*>(handle);
    if (f->out) {
        if (fseeko(f->out, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
        return static_cast<toff_t>(ftello(f->out));
    }
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->size;
    // offset is unsigned, so a backward step arrives as a huge number and the sum wraps to the
    // right place: from position 100, a step of -8 gives 92.
    f->position = base + offset;
    return f->position;
}

// Called by TIFFClose, and leaves the handle open on purpose: the Source keeps its reader, and
// EncodeTiff still has to read the temporary file back after libtiff is done with it.
int CloseProc(thandle_t) {
    return 0;
}

// For a temporary file the size is found by going to the end and asking. The earlier position is
// then restored, because libtiff's next read or write carries on from there.
toff_t SizeProc(thandle_t handle) {
    auto* f = static_cast<TiffFile*>(handle);
    if (f->out) {
        const off_t here = ftello(f->out);
        fseeko(f->out, 0, SEEK_END);
        const off_t end = ftello(f->out);
        fseeko(f->out, here, SEEK_SET);
        return static_cast<toff_t>(end);
    }
    return f->size;
}

// Returning 0 says that the input cannot be memory-mapped, so libtiff gets its data through
// ReadProc and UnmapProc has nothing to undo.
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first message and drops later ones, which tend to be consequences of it. Text beyond
// 511 characters is cut by vsnprintf. Returning 1 marks the error as handled, so libtiff does not
// pass it on to its global handler, which prints to stderr.
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* f = static_cast<TiffFile*>(user);
    if (f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        f->error = std::string(module ? module : "TIFF") + ": " + text;
    }
    return 1;
}

// Warnings are swallowed: 1 means handled, so they neither reach stderr nor end up in the error
// text.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// An open TIFF, closed when it goes.
struct TiffCloser {
    void operator()(TIFF* tif) const {
        if (tif) TIFFClose(tif);
    }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The options matter just while the file is being opened, so Open frees them on return. The TIFF
// keeps its own copy of the handlers.
struct OptionsCloser {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Opens a TIFF whose input, output and messages all go through file. The TIFF holds the address of
// file, so file must stay in place and outlive the returned pointer; both callers declare it
// first. A null result means that libtiff refused, with the reason in file.error. maxAlloc caps a
// single allocation by libtiff, and 0 sets no cap.
TiffPtr Open(TiffFile& file, const char* mode, uint64_t maxAlloc) {
    std::unique_ptr<TIFFOpenOptions, OptionsCloser> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, &file);
    if (maxAlloc > 0) {
        // tmsize_t is signed, so the limit is held to INT64_MAX before the cast; a larger value
        // would turn negative.
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options.get(), static_cast<tmsize_t>(std::min<uint64_t>(maxAlloc, INT64_MAX)));
    }
    return TiffPtr(TIFFClientOpenExt("TIFF", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                     SizeProc, MapProc, UnmapProc, options.get()));
}

// Throws what, followed in brackets by libtiff's first message when there is one.
[[noreturn]] void Fail(const TiffFile& file, const std::string& what) {
    throw Error(file.error.empty() ? what : what + " (" + file.error + ")");
}

// ---- Reading ---------------------------------------------------------------------------------

enum class Layout { kBilevel, kPalette, kGray, kRgb, kRgba, kViaRgba };

// How a page's samples become stored rows. The defaults describe the generic RGBA route, so
// PlanFor can return at any point where a format turns out not to fit and still leave a usable
// plan.
struct Plan {
    Layout layout = Layout::kViaRgba;
    int type = ruda::kBgra32;
    int bits = 8;     // bits a sample
    int samples = 1;  // samples a pixel
    bool whiteIsZero = false;
    std::vector<RGBQUAD> palette;
};

// The name shown in the details text. It has no say in whether a page can be decoded, so an
// unknown scheme is given by its number instead of being refused.
std::string CompressionName(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return "uncompressed";
        case COMPRESSION_CCITTRLE:
            return "CCITT RLE";
        case COMPRESSION_CCITTFAX3:
            return "CCITT G3";
        case COMPRESSION_CCITTFAX4:
            return "CCITT G4";
        case COMPRESSION_LZW:
            return "LZW";
        case COMPRESSION_OJPEG:
        case COMPRESSION_JPEG:
            return "JPEG";
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return "Deflate";
        case COMPRESSION_PACKBITS:
            return "PackBits";
        default:
            return "compression " + std::to_string(compression);
    }
}

// Picks the direct conversion for the layouts ConvertRow understands and leaves kViaRgba for the
// rest. In that case type is provisional: ReadPage sets it again from the extra samples. May
// switch the JPEG codec's colour mode on tif, so it has to run before the row and tile sizes are
// asked for.
Plan PlanFor(TIFF* tif, uint16_t photometric, uint16_t bits, uint16_t samples, uint16_t planar,
             uint16_t format, uint16_t compression) {
    Plan plan;
    plan.bits = bits;
    plan.samples = samples;
    const bool plain = planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT;
    // ConvertRow expects interleaved unsigned samples, so separate planes and signed or
    // floating-point samples go to the generic reader.
    if (!plain) return plan;
    if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
        samples == 1) {
        plan.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
        if (bits == 1) {
            plan.layout = Layout::kBilevel;
            plan.type = ruda::kBilevel;
            const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0};
            // White-is-zero pages keep their bits as they are and get the palette in reverse
            // order: bit 0 then selects white. Nothing has to be inverted in ConvertRow.
            plan.palette = plan.whiteIsZero ? std::vector<RGBQUAD>{white, black}
                                            : std::vector<RGBQUAD>{black, white};
            return plan;
        }
        // Other gray depths, 12 bits for instance, match nothing here and stay with the generic
        // reader.
        if (bits == 2 || bits == 4 || bits == 8 || bits == 16) {
            plan.layout = Layout::kGray;
            plan.type = bits == 16 ? ruda::kGray16 : ruda::kGray8;
        }
        return plan;
    }
    if (photometric == PHOTOMETRIC_PALETTE && samples == 1 && bits <= 8) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        // The three arrays belong to libtiff and hold 1 << bits entries each. Without a colour map
        // the page is left to the generic reader.
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return plan;
        const int entries = 1 << bits;
        bool eightBit = true;  // old writers put 8-bit values in the 16-bit entries
        for (int i = 0; i < entries; ++i) {
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
        }
        // Full 16-bit entries keep their high byte, so 0x8000 becomes 128. A map in which no entry
        // exceeds 255 is taken as 8-bit already; shifting it would turn every colour black.
        const int shift = eightBit ? 0 : 8;
        for (int i = 0; i < entries; ++i) {
            plan.palette.push_back(RGBQUAD{static_cast<BYTE>(blue[i] >> shift),
                                           static_cast<BYTE>(green[i] >> shift),
                                           static_cast<BYTE>(red[i] >> shift), 0});
        }
        // A 1-bit palette page is stored as bilevel with its own two colours. 2-bit pages share
        // the 4-bit type, and ConvertRow widens their indices.
        plan.layout = bits == 1 ? Layout::kBilevel : Layout::kPalette;
        plan.type = bits == 1 ? ruda::kBilevel : bits == 8 ? ruda::kPalette8 : ruda::kPalette4;
        return plan;
    }
    const bool rgb = photometric == PHOTOMETRIC_RGB ||
                     (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG);
    if (rgb && (bits == 8 || bits == 16) && samples >= 3) {
        if (photometric == PHOTOMETRIC_YCBCR) {
            // Makes libtiff's JPEG codec convert to RGB and undo chroma subsampling, so that rows
            // arrive as plain R, G, B triples. This also changes the scanline and tile sizes
            // libtiff reports.
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            if (bits != 8 || samples != 3) return plan;
        }
        if (samples == 3) {
            plan.layout = Layout::kRgb;
            plan.type = bits == 16 ? ruda::kBgr48 : ruda::kBgr24;
        } else {
            // The fourth sample is taken as alpha, whatever kind the file declares it to be, and
            // samples after it are skipped. 16-bit pages land here too and lose their low bytes in
            // ConvertRow.
            plan.layout = Layout::kRgba;
            plan.type = ruda::kBgra32;
        }
    }
    return plan;
}

// Copies the bytes rather than casting the pointer, since a position in a byte buffer need not be
// aligned for uint16_t.
uint16_t Sample16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);  // libtiff hands samples over in the machine's order
    return v;
}

// One row as libtiff decoded it (contiguous samples) into the store's form.
void ConvertRow(const Plan& plan, const uint8_t* src, int width, uint8_t* out) {
    switch (plan.layout) {
        case Layout::kBilevel:  // packed high bit first, as the store keeps it
            std::memcpy(out, src, (static_cast<size_t>(width) + 7) / 8);
            return;
        case Layout::kPalette:
            // The packing is the same on both sides, so the bytes are copied with the size rounded
            // up: 5 pixels of 4 bits are 20 bits, hence 3 bytes.
            if (plan.bits == 8 || plan.bits == 4) {
                std::memcpy(out, src, (static_cast<size_t>(width) * plan.bits + 7) / 8);
                return;
            }
            // The loop sets half bytes with |=, and out still holds the previous row, so it has to
            // be cleared first.
            std::memset(out, 0, (static_cast<size_t>(width) + 1) / 2);
            for (int x = 0; x < width; ++x) {  // 2-bit indices to 4-bit ones
                // Four indices share a byte, the first in the top bits. For x = 5 that is byte 1
                // shifted right by 4, and the result goes to the low half of out[2], because odd
                // pixels take the low half.
                const unsigned v = src[x / 4] >> (6 - 2 * (x & 3)) & 3;
                out[x / 2] |= static_cast<uint8_t>(x & 1 ? v : v << 4);
            }
            return;
        case Layout::kGray:
            if (plan.bits == 16) {
                for (int x = 0; x < width; ++x) {
                    uint16_t v = Sample16(src + 2 * x);
                    if (plan.whiteIsZero) v = static_cast<uint16_t>(0xFFFF - v);
                    // The store keeps 16-bit samples high byte first, whatever the machine's own
                    // order.
                    out[2 * x] = static_cast<uint8_t>(v >> 8);
                    out[2 * x + 1] = static_cast<uint8_t>(v);
                }
                return;
            }
            for (int x = 0; x < width; ++x) {
                // One formula serves 2, 4 and 8 bits. At 4 bits, x = 3 starts at bit 12: byte 1,
                // shift 0, the low half. Scaling by 255 / max spreads the values over the full
                // range, so 9 of 15 becomes 153 and 15 becomes 255. Multiplying before dividing
                // keeps the precision. White-is-zero is inverted after scaling.
                const unsigned max = (1u << plan.bits) - 1;
                const uint64_t bit = static_cast<uint64_t>(x) * plan.bits;
                unsigned v = src[bit / 8] >> (8 - plan.bits - bit % 8) & max;
                v = v * 255 / max;
                out[x] = static_cast<uint8_t>(plan.whiteIsZero ? 255 - v : v);
            }
            return;
        case Layout::kRgb:
            if (plan.bits == 16) {
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = src + 6 * x;
                    uint8_t* q = out + 6 * x;
                    for (int c = 0; c < 3; ++c) {
                        // TIFF has R, G, B and the store B, G, R, so stored sample 0 comes from
                        // source sample 2. Within each sample the high byte goes first.
                        const uint16_t v = Sample16(p + 2 * (2 - c));
                        q[2 * c] = static_cast<uint8_t>(v >> 8);
                        q[2 * c + 1] = static_cast<uint8_t>(v);
                    }
                }
                return;
            }
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = src + 3 * x;
                out[3 * x] = p[2], out[3 * x + 1] = p[1], out[3 * x + 2] = p[0];
            }
            return;
        case Layout::kRgba: {
            // The distance between pixels counts all the samples, so extras after the fourth are
            // stepped over: 5 samples of 16 bits make 10 bytes.
            const int step = plan.samples * plan.bits / 8;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = src + static_cast<size_t>(step) * x;
                uint8_t* q = out + 4 * x;
                for (int c = 0; c < 4; ++c) {
                    // Swaps red and blue and leaves alpha in place: c = 0, 1, 2, 3 reads samples
                    // 2, 1, 0, 3.
                    const int from = c == 3 ? 3 : 2 - c;
                    q[c] = plan.bits == 16 ? static_cast<uint8_t>(Sample16(p + 2 * from) >> 8)
                                           : p[from];
                }
            }
            return;
        }
        // ReadPage unpacks this layout itself from libtiff's raster and does not call ConvertRow
        // for it.
        case Layout::kViaRgba:
            return;
    }
}

// Decodes the directory that is current in tif. It reads the tags, has PlanFor choose a layout,
// checks the size, and then takes one of three routes: the generic RGBA raster, scanlines, or
// bands of tiles. Each route fills the image from the top down and reports progress through
// context. Failures leave as exceptions; the caller adds the page count.
Decoded ReadPage(TIFF* tif, TiffFile& file, const ReadContext& context) {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = 1,
             format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // The tag is required, yet some files lack it. The sample count then decides: three or more
    // are read as RGB, fewer as black-is-zero gray.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    Plan plan = PlanFor(tif, photometric, bits, samples, planar, format, compression);
    if (plan.layout == Layout::kViaRgba) {
        uint16_t extra = 0;
        uint16_t* kinds = nullptr;
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
        // The generic reader delivers RGBA in any case. Alpha is stored just when the page
        // declares extra samples; otherwise 24 bits are enough.
        plan.type = extra > 0 ? ruda::kBgra32 : ruda::kBgr24;
    }

    Decoded decoded;
    const bool tiled = TIFFIsTiled(tif) != 0;
    decoded.details = std::to_string(bits) + "-bit x " + std::to_string(samples) + ", " +
                      CompressionName(compression) + ", " + (tiled ? "tiles" : "strips");
    float resX = 0, resY = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Both resolutions and a real unit are needed. RESUNIT_NONE gives an aspect ratio without a
    // size, so dpmX and dpmY are then left alone.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resX) &&
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &resY) && unit != RESUNIT_NONE) {
        const double perMetre = unit == RESUNIT_CENTIMETER ? 100.0 : 1 / 0.0254;
        // Rounded to the nearest whole number: 300 per inch is 11811.02 per metre and becomes
        // 11811. The cap comes before the cast, because converting a double too large for int is
        // undefined.
        decoded.dpmX = static_cast<int>(std::min(2147483647.0, resX * perMetre + 0.5));
        decoded.dpmY = static_cast<int>(std::min(2147483647.0, resY * perMetre + 0.5));
    }
    if (context.metadata) {
        uint32_t count = 0;
        void* data = nullptr;
        if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data) {
            // data points into memory owned by libtiff, so the profile is copied out; it has to
            // survive the closing of the TIFF.
            decoded.metadata.icc.assign(static_cast<uint8_t*>(data),
                                        static_cast<uint8_t*>(data) + count);
        }
        if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) && data) {
            decoded.metadata.xmp.assign(static_cast<uint8_t*>(data),
                                        static_cast<uint8_t*>(data) + count);
        }
    }
    decoded.type = plan.type;
    decoded.width = static_cast<int>(width);
    decoded.height = static_cast<int>(height);
    decoded.paletteSize = IsPaletteType(plan.type) ? static_cast<int>(plan.palette.size()) : 0;

    // The decoder's rows beside the image: a band of tiles, a strip row, or the whole RGBA
    // raster of libtiff's generic reader.
    uint64_t buffers = 0;
    uint32_t tileWidth = 0, tileLength = 0;
    if (plan.layout == Layout::kViaRgba) {
        // Widened to 64 bits before multiplying: 70000 x 70000 pixels already exceed 32 bits
        // before the factor 4.
        buffers = uint64_t{width} * height * 4;
    } else if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        // A band of full rows, one tile high, plus the single tile being decoded.
        buffers = static_cast<uint64_t>(TIFFScanlineSize64(tif)) * tileLength +
                  static_cast<uint64_t>(TIFFTileSize64(tif));
    } else {
        buffers = static_cast<uint64_t>(TIFFScanlineSize64(tif));
    }
    // Placed ahead of the allocation of the image and the row buffers, whose sizes come straight
    // from the file's tags. A headerOnly call passes through it as well.
    CheckImageSize(context, width, height, plan.type, buffers, "TIFF decoder");
    // The caller gets the size, type, resolution, palette size and metadata, with no image
    // created.
    if (context.headerOnly) return decoded;
    decoded.image =
        CreateImage(context, plan.type, static_cast<int>(width), static_cast<int>(height),
                    IsPaletteType(plan.type) ? plan.palette : std::vector<RGBQUAD>{}, decoded.dpmX,
                    decoded.dpmY);
    PRuda& image = *decoded.image;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    // One stored row, reused for each line of the image; the 8 bytes are slack.
    std::vector<uint8_t> out(static_cast<size_t>(StoredRowBytes(w, plan.type)) + 8);

    if (plan.layout == Layout::kViaRgba) {
        std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
        // Asks for the top row first, so raster row y is image row y; libtiff's plain RGBA call
        // puts the bottom row first. The 0 makes it carry on after an error where it can instead
        // of stopping.
        if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            Fail(file, "the TIFF pixels could not be read");
        }
        const bool alpha = plan.type == ruda::kBgra32;
        for (int y = 0; y < h; ++y) {
            const uint32_t* p = raster.data() + static_cast<size_t>(y) * width;
            for (int x = 0; x < w; ++x) {
                const uint32_t v = p[x];
                uint8_t* q = out.data() + (alpha ? 4 : 3) * x;
                // The TIFFGet macros take the channels out of the packed 32-bit value by shifting,
                // so this does not depend on byte order. The store wants blue first.
                q[0] = static_cast<uint8_t>(TIFFGetB(v));
                q[1] = static_cast<uint8_t>(TIFFGetG(v));
                q[2] = static_cast<uint8_t>(TIFFGetR(v));
                if (alpha) q[3] = static_cast<uint8_t>(TIFFGetA(v));
            }
            image.PutHorLine(0, w - 1, y, out.data());
            context.Rows(y + 1, h);
        }
        return decoded;
    }

    // Asked for after PlanFor, so it already reflects the JPEG colour mode set there.
    const size_t rowBytes = static_cast<size_t>(TIFFScanlineSize64(tif));
    if (!tiled) {
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < h; ++y) {
            // Rows are read strictly in order: within a compressed strip libtiff can reach a row
            // just by decoding those before it.
            if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) {
                Fail(file, "the TIFF pixels could not be read at row " + std::to_string(y));
            }
            ConvertRow(plan, row.data(), w, out.data());
            image.PutHorLine(0, w - 1, y, out.data());
            context.Rows(y + 1, h);
        }
        return decoded;
    }
    // With a zero size the loops below would not advance. Missing tags leave both values at 0 and
    // end here as well.
    if (tileWidth == 0 || tileLength == 0) Fail(file, "a tiled TIFF without a tile size");
    const size_t tileRowBytes = static_cast<size_t>(TIFFTileRowSize64(tif));
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize64(tif)));
    // Tiles arrive from left to right, but ConvertRow and PutHorLine need whole rows, so a full
    // row of tiles is gathered here before any of it is converted.
    std::vector<uint8_t> band(rowBytes * tileLength);
    const uint64_t bitsPerPixel = uint64_t{bits} * samples;
    for (uint32_t y0 = 0; y0 < height; y0 += tileLength) {
        for (uint32_t x0 = 0; x0 < width; x0 += tileWidth) {
            if (TIFFReadTile(tif, tile.data(), x0, y0, 0, 0) < 0) {
                Fail(file, "the TIFF tile at " + std::to_string(x0) + ", " + std::to_string(y0) +
                               " could not be read");
            }
            // The byte where this tile's columns begin in a band row. TIFF requires tile widths to
            // be multiples of 16, so even at 1 bit a pixel this is a whole byte.
            const size_t at = static_cast<size_t>(x0 * bitsPerPixel / 8);
            // The last tile usually reaches past the right edge, and its padding must not run into
            // the next band row. For 8-bit RGB 1000 pixels wide with 256-pixel tiles, the tile at
            // x0 = 768 starts at byte 2304 of 3000, so 696 of its 768 bytes are taken.
            const size_t take = std::min(tileRowBytes, rowBytes - at);
            for (uint32_t r = 0; r < tileLength; ++r) {
                std::memcpy(band.data() + r * rowBytes + at, tile.data() + r * tileRowBytes, take);
            }
        }
        // Rows below the image in the bottom tiles are padding and are dropped: with height 1000
        // and 256-row tiles, the last band starts at 768 and yields 232 rows.
        for (uint32_t r = 0; r < tileLength && y0 + r < height; ++r) {
            ConvertRow(plan, band.data() + r * rowBytes, w, out.data());
            image.PutHorLine(0, w - 1, static_cast<int>(y0 + r), out.data());
        }
        // Added in 64 bits and held to the height, so the last band reports exactly h rows.
        context.Rows(std::min<uint64_t>(uint64_t{y0} + tileLength, height), h);
    }
    return decoded;
}

}  // namespace

// Gives libtiff something it can seek in, opens it, moves to the page asked for and has ReadPage
// decode it. file is declared before tif so that it is still there when the TIFF is closed.
Decoded DecodeTiff(Source& source, const ReadContext& context) {
    TiffFile file;
    file.reader = &source.reader();
    uint8_t probe = 0;
    // A known size alone is not enough: the reader must also deliver a byte at offset 0. Input
    // that fails either test is buffered as a stream.
    if (source.size() >= 0 && file.reader->ReadAt(&probe, 1, 0) == 1) {
        file.size = static_cast<uint64_t>(source.size());
    } else {
        // A stream: read whole (TIFF keeps its directory anywhere in the file).
        file.inMemory = true;
        std::vector<uint8_t> chunk(1 << 16);
        for (;;) {
            const size_t got = source.Read(chunk.data(), chunk.size());
            if (got == 0) break;
            // Tested before the chunk is added, so the buffer does not grow past the limit.
            if (file.whole.size() + got > context.limit) {
                throw Error("a TIFF stream is read whole, and this one is larger than " +
                                LimitText(context.limit),
                            Code::kLimit);
            }
            file.whole.insert(file.whole.end(), chunk.begin(), chunk.begin() + got);
        }
        file.size = file.whole.size();
    }
    // In the mode, r is for reading and m turns memory mapping off.
    TiffPtr tif = Open(file, "rm", context.limit);
    if (!tif) Fail(file, "not a readable TIFF file");
    // libtiff follows the whole chain of directories to count them, which happens even when page 0
    // is wanted.
    const int pages = static_cast<int>(TIFFNumberOfDirectories(tif.get()));
    if (context.page >= pages) {
        throw Error("page " + std::to_string(context.page) + " asked for, and the file has " +
                        std::to_string(pages) + (pages == 1 ? " page" : " pages") +
                        " (counted from 0)",
                    Code::kArgument);
    }
    if (!TIFFSetDirectory(tif.get(), static_cast<tdir_t>(context.page))) {
        Fail(file, "page " + std::to_string(context.page) + " cannot be read");
    }
    Decoded decoded = ReadPage(tif.get(), file, context);
    decoded.pages = pages;
    if (pages > 1) {
        // The page number keeps the 0-based count of the request, so the last of three pages reads
        // "page 2 of 3".
        decoded.details +=
            ", page " + std::to_string(context.page) + " of " + std::to_string(pages);
    }
    return decoded;
}

// ---- Writing ---------------------------------------------------------------------------------

namespace {

// Closing a file made by std::tmpfile also deletes it, so the temporary TIFF disappears on every
// way out of EncodeTiff, exceptions included.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

// Chooses the TIFF layout and compression for the image's type, writes the file through libtiff
// into a temporary file, and copies that to the sink once it is complete. An encoding failure
// therefore throws before the sink has received anything.
void EncodeTiff(const PRuda& image, Sink& sink, const WriteContext& context) {
    using ruda::io::Compression;
    const int type = image.GetImageType();
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    const std::vector<RGBQUAD> palette = PaletteOf(image);
    // The order counts: index 0 must be black and index 1 white. A bilevel image with the two
    // reversed is written with a colour map, which keeps its bits and its look.
    const bool blackWhite = type == ruda::kBilevel && palette.size() == 2 &&
                            palette[0].rgbRed == 0 && palette[0].rgbGreen == 0 &&
                            palette[0].rgbBlue == 0 && palette[1].rgbRed == 255 &&
                            palette[1].rgbGreen == 255 && palette[1].rgbBlue == 255;

    // These defaults serve the 24-bit and 32-bit colour types without alpha and the 5-5-5 and
    // 5-6-5 types, all written as 8-bit RGB.
    uint16_t photometric = PHOTOMETRIC_RGB, bits = 8, samples = 3;
    switch (type) {
        case ruda::kBilevel:
            bits = 1, samples = 1;
            photometric = blackWhite ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
            break;
        case ruda::kPalette4:
        case ruda::kPalette8:
            bits = type == ruda::kPalette4 ? 4 : 8, samples = 1;
            photometric = PHOTOMETRIC_PALETTE;
            break;
        case ruda::kGray8:
        case ruda::kGray16:
            bits = type == ruda::kGray8 ? 8 : 16, samples = 1;
            photometric = PHOTOMETRIC_MINISBLACK;
            break;
        case ruda::kBgr48:
            bits = 16;
            break;
        case ruda::kBgra32:
            samples = 4;
            break;
        default:
            break;
    }
    const Compression asked =
        context.options ? context.options->compression : Compression::kDefault;
    const bool bilevelGray = type == ruda::kBilevel && blackWhite;
    uint16_t compression = COMPRESSION_LZW;
    switch (asked) {
        case Compression::kDefault:
            compression = bilevelGray ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
            break;
        case Compression::kNone:
            compression = COMPRESSION_NONE;
            break;
        case Compression::kLzw:
            compression = COMPRESSION_LZW;
            break;
        case Compression::kDeflate:
            compression = COMPRESSION_ADOBE_DEFLATE;
            break;
        case Compression::kPackBits:
            compression = COMPRESSION_PACKBITS;
            break;
        case Compression::kG3:
        case Compression::kG4:
            // Refused here, before a temporary file is made. A bilevel image in other colours is
            // turned down too, since it would need a colour map.
            if (!bilevelGray) {
                throw Error("CCITT G3 and G4 hold black-and-white 1-bit images only",
                            Code::kUnsupported);
            }
            compression = asked == Compression::kG3 ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTFAX4;
            break;
    }

    std::unique_ptr<FILE, FileCloser> temp(std::tmpfile());
    if (!temp) throw Error("cannot make a temporary file for the TIFF", Code::kWrite);
    TiffFile file;
    file.out = temp.get();
    {
        // tif lives in this block, so it is closed at the closing brace, before the file is
        // flushed and read back. The 0 leaves libtiff's allocations uncapped.
        TiffPtr tif = Open(file, "w", 0);
        if (!tif) Fail(file, "libtiff could not start");
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Set ahead of the predictor and the deflate level: libtiff knows those tags just after
        // the codec that defines them has been selected.
        TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        if (samples == 4) {
            // Declares the fourth sample as alpha that has not been multiplied into the colours,
            // matching the samples, which are copied unchanged.
            const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
        // The predictor stores differences between neighbouring pixels, which helps with smooth
        // tones. Palette indices are arbitrary numbers, so it is left off for them, and also below
        // 8 bits, which libtiff's predictor does not handle.
        const bool predict =
            (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) &&
            photometric != PHOTOMETRIC_PALETTE && bits >= 8;
        if (predict) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // A negative level keeps libtiff's default.
        if (compression == COMPRESSION_ADOBE_DEFLATE && context.options &&
            context.options->level >= 0) {
            TIFFSetField(t, TIFFTAG_ZIPQUALITY, context.options->level);
        }
        // The 0 lets libtiff choose. Its choice depends on the bytes in a row, so the width, depth
        // and sample count must be set by now.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        if (image.GetDpmX() > 0 && image.GetDpmY() > 0) {
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
            // Per metre to per centimetre: 11811 is written as 118.11, which ReadPage multiplies
            // by 100 and rounds back to 11811.
            TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(image.GetDpmX() / 100.0));
            TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(image.GetDpmY() / 100.0));
        }
        std::vector<uint16_t> map[3];
        if (photometric == PHOTOMETRIC_PALETTE) {
            const size_t entries = size_t{1} << bits;
            // TIFF wants a full map of 1 << bits entries per channel, so a shorter palette is
            // padded with black.
            for (auto& channel : map)
                channel.assign(entries, 0);
            for (size_t i = 0; i < palette.size() && i < entries; ++i) {
                // 257 stretches 8 bits to 16 exactly: 255 becomes 65535. Any value but 0 ends up
                // above 255, so PlanFor recognises the map as 16-bit and its shift by 8 returns
                // the original.
                map[0][i] = static_cast<uint16_t>(palette[i].rgbRed * 257);
                map[1][i] = static_cast<uint16_t>(palette[i].rgbGreen * 257);
                map[2][i] = static_cast<uint16_t>(palette[i].rgbBlue * 257);
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        }
        if (const Metadata* m = context.metadata) {
            if (!m->icc.empty()) {
                TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(m->icc.size()),
                             m->icc.data());
            }
            if (!m->xmp.empty()) {
                TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<uint32_t>(m->xmp.size()),
                             m->xmp.data());
            }
        }
        // Room for a stored row and for a 24-bit working row of it.
        std::vector<uint8_t> stored(std::max<size_t>(
            static_cast<size_t>(image.GetHorLineSize(0, width - 1)), size_t{6} * width));
        // One row in TIFF's sample order; its size comes from libtiff and so follows the tags set
        // above.
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize64(t)) + 8);
        for (int y = 0; y < height; ++y) {
            image.GetHorLine(0, width - 1, y, stored.data());
            const uint8_t* s = stored.data();
            uint8_t* q = row.data();
            switch (type) {
                case ruda::kBilevel:
                case ruda::kPalette4:
                case ruda::kPalette8:
                case ruda::kGray8:
                    // These types are packed alike in the store and in TIFF, and the size is
                    // rounded up to whole bytes: 13 pixels of 1 bit take 2.
                    std::memcpy(q, s, (static_cast<size_t>(width) * bits + 7) / 8);
                    break;
                case ruda::kGray16:
                    for (int x = 0; x < width; ++x) {
                        // The store has the high byte first, while libtiff takes samples in the
                        // machine's order and swaps them itself if needed. Bytes 0x12, 0x34 become
                        // the number 0x1234, which memcpy then lays down natively.
                        const uint16_t v = static_cast<uint16_t>(s[2 * x] << 8 | s[2 * x + 1]);
                        std::memcpy(q + 2 * x, &v, 2);
                    }
                    break;
                case ruda::kBgr48:
                    for (int x = 0; x < width; ++x) {
                        for (int c = 0; c < 3; ++c) {
                            // TIFF sample c is stored sample 2 - c, since the store has blue
                            // first: red, for c = 0, starts 4 bytes into the 6-byte pixel.
                            const uint8_t* p = s + 6 * x + 2 * (2 - c);
                            const uint16_t v = static_cast<uint16_t>(p[0] << 8 | p[1]);
                            std::memcpy(q + 6 * x + 2 * c, &v, 2);
                        }
                    }
                    break;
                case ruda::kBgra32:
                    for (int x = 0; x < width; ++x) {
                        const uint8_t* p = s + 4 * x;
                        q[4 * x] = p[2], q[4 * x + 1] = p[1], q[4 * x + 2] = p[0];
                        q[4 * x + 3] = p[3];
                    }
                    break;
                case ruda::kBgr24:
                case ruda::kBgrx32: {
                    // Both types share the loop; in the 32-bit one the fourth byte of each pixel
                    // is passed over.
                    const int step = type == ruda::kBgr24 ? 3 : 4;
                    for (int x = 0; x < width; ++x) {
                        const uint8_t* p = s + step * x;
                        q[3 * x] = p[2], q[3 * x + 1] = p[1], q[3 * x + 2] = p[0];
                    }
                    break;
                }
                default:  // 5-5-5 and 5-6-5 through the store's 24-bit rows
                    // Replaces the packed row that GetHorLine put in stored; s points to the same
                    // buffer and now sees B, G, R triples. The 6 bytes a pixel reserved above
                    // leave room for them.
                    image.Get24bitHorLine(0, width - 1, y, stored.data());
                    for (int x = 0; x < width; ++x) {
                        q[3 * x] = s[3 * x + 2], q[3 * x + 1] = s[3 * x + 1],
                              q[3 * x + 2] = s[3 * x];
                    }
                    break;
            }
            // Rows go in from the top in order, as compressed strips need. row is filled afresh
            // for each y, so it does not matter if the predictor alters it in place.
            if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
                Fail(file, "TIFF encoding failed");
            }
            context.Rows(y + 1, height);
        }
        // Written explicitly because TIFFClose returns nothing: a failure to write the last strip
        // or the directory can be noticed here and reported.
        if (!TIFFWriteDirectory(t)) Fail(file, "TIFF encoding failed");
    }
    // Pushes out what stdio still buffers, so that a full disk shows up now, and goes back to the
    // start for the copy below.
    if (std::fflush(temp.get()) != 0 || fseeko(temp.get(), 0, SEEK_SET) != 0) {
        throw Error("cannot write the temporary TIFF", Code::kWrite);
    }
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), temp.get());
        if (got == 0) break;
        sink.Write(chunk.data(), got);
    }
    // fread returns 0 both at the end and on an error, so the loop alone cannot tell them apart.
    // By this point the sink may already hold part of the file.
    if (std::ferror(temp.get())) throw Error("cannot read the temporary TIFF", Code::kWrite);
}

}  // namespace ruda_io
