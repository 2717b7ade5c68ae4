// PNG files through libpng.
//
// Reads every PNG colour type and depth onto the nearest store type: gray 1-bit -> 0 (black and
// white), gray 2/4/8-bit -> 5, gray 16-bit -> 9, palette -> 0 (1-bit, at most 2 colours), 2 (2-
// and 4-bit) or 3 (8-bit), RGB 8-bit -> 1, RGB 16-bit -> 8, and anything with alpha or a tRNS
// chunk -> 10 (samples cut to 8 bits). An sBIT chunk is only a hint and never narrows the type.
// The file is read as decoding goes; the declared size is checked against the limit before
// libpng allocates anything, every chunk libpng would allocate for is held to the bytes the file
// has left (and a bound on streams), and rows are decoded one at a time straight into the store.
// Interlaced images, whose passes revisit every row, hold their rows as stored in the file
// (packed for 1-, 2- and 4-bit pixels), counted against the limit beside the image.
// ICC (iCCP), EXIF (eXIf) and XMP (iTXt XML:com.adobe.xmp) are read and written.
// Writes every type: 0, 2 and 3 as palette images (0 with a black-and-white palette as 1-bit
// gray; a palette shorter than the indices it is used with is lengthened with black), 5 and 9
// as gray, 1 and 7 as RGB, 4 and 6 as RGB widened by bit replication with an sBIT chunk, 8 as
// 16-bit RGB, 10 as RGBA. Sides up to 2^31 - 1, as the format holds.
//
// libpng reports errors by longjmp. Each function that calls setjmp keeps every C++ object it
// uses outside its own frame (in the state it is given), so the jump skips no destructor.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "io/codec.h"
#include "io/png_deflate.h"
#include "io/png_stream.h"
#include "vivi_settings.h"

namespace ruda_io {
namespace {

// The most a chunk that libpng copies into memory (text, profiles, sPLT and the like) may
// hold when the length of the input is unknown.
constexpr uint64_t kStreamChunkBytes = uint64_t{64} << 20;

struct ReadState {
    Source* source = nullptr;
    const ReadContext* context = nullptr;
    std::string error;
    Code code = Code::kMalformed;
    // Filled by ReadPng:
    png_uint_32 width = 0, height = 0;
    int depth = 0;
    int type = -1;
    int dpmX = 0, dpmY = 0;
    bool unpack = false;  // interlaced 1/2/4-bit rows held packed, unpacked here
    std::vector<RGBQUAD> palette;
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;  // decoded rows: one row, or all of them when interlaced
    std::vector<png_bytep> rows;
    std::vector<uint8_t> unpacked;  // an unpacked row (one pixel a byte)
    std::vector<uint8_t> run;       // a row in the store's form
    Decoded decoded;
    // The chunk layout, followed as libpng reads: no chunk may say it is longer than the bytes
    // the file has left (libpng would allocate what the length field says first).
    size_t signatureLeft = 8;
    uint64_t chunkLeft = 0;  // data and CRC bytes of the current chunk still to come
    uint8_t head[8] = {};
    size_t headHave = 0;
};

void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    if (state && state->error.empty()) state->error = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Follows the chunks in bytes just read; refuses a chunk longer than what is left.
void Track(png_structp png, ReadState* state, const uint8_t* data, size_t size) {
    size_t i = std::min(size, state->signatureLeft);
    state->signatureLeft -= i;
    while (i < size) {
        if (state->chunkLeft > 0) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(size - i, state->chunkLeft));
            state->chunkLeft -= take;
            i += take;
            continue;
        }
        state->head[state->headHave++] = data[i++];
        if (state->headHave < 8) continue;
        state->headHave = 0;
        const uint8_t* h = state->head;
        const uint64_t length = uint64_t{h[0]} << 24 | uint64_t{h[1]} << 16 | h[2] << 8 | h[3];
        const std::string type(reinterpret_cast<const char*>(h + 4), 4);
        const uint64_t remaining = state->source->Remaining();
        const bool known = remaining != UINT64_MAX;
        const uint64_t left = known ? remaining + (size - i) : UINT64_MAX;
        if ((known && length + 4 > left) ||
            (!known && type != "IDAT" && length > kStreamChunkBytes)) {
            state->error = "the " + type + " chunk says it holds " + std::to_string(length) +
                           " bytes, more than " +
                           (known ? "the " + std::to_string(left) + " left in the file"
                                  : std::to_string(kStreamChunkBytes) +
                                        " (the most a chunk "
                                        "of a stream may hold)");
            png_error(png, "chunk too long");
        }
        state->chunkLeft = length + 4;
    }
}

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    size_t got = 0;
    try {
        got = state->source->Read(out, length);
    } catch (const Error& error) {
        state->error = error.what();
        state->code = error.code();
        png_error(png, "read failed");
    }
    Track(png, state, out, got);
    if (got < length) png_error(png, "truncated: the file ends early");
}

// The store type of a colour type and depth, before tRNS is known.
int TypeOf(int colour, int depth, int paletteEntries) {
    if (colour & PNG_COLOR_MASK_ALPHA) return ruda::kBgra32;
    switch (colour) {
        case PNG_COLOR_TYPE_GRAY:
            return depth == 1 ? ruda::kBilevel : depth == 16 ? ruda::kGray16 : ruda::kGray8;
        case PNG_COLOR_TYPE_PALETTE:
            return depth == 1 && paletteEntries <= 2 ? ruda::kBilevel
                   : depth <= 4                      ? ruda::kPalette4
                                                     : ruda::kPalette8;
        default:
            return depth == 16 ? ruda::kBgr48 : ruda::kBgr24;
    }
}

// The declared size, from the IHDR chunk that must come first, checked against the limit
// before libpng reads (and allocates for) anything.
bool CheckDeclaredSize(ReadState* state) {
    const uint8_t* f = nullptr;
    if (state->source->Peek(&f, 33) < 33 || std::memcmp(f + 12, "IHDR", 4) != 0) return true;
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(f[at]) << 24 | static_cast<uint32_t>(f[at + 1]) << 16 |
               static_cast<uint32_t>(f[at + 2]) << 8 | f[at + 3];
    };
    const uint32_t width = u32(16), height = u32(20);
    if (width == 0 || height == 0) return true;  // libpng refuses it by name
    try {
        // A palette image is checked as 1 bit a pixel at least: its type is known later.
        CheckImageSize(*state->context, width, height, TypeOf(f[25], f[24], 2));
    } catch (const Error& error) {
        state->error = error.what();
        state->code = error.code();
        return false;
    }
    return true;
}

// Unpacks an interlaced row held as in the file (1, 2 or 4 bits a pixel) to a byte a pixel:
// indices as they are, gray levels scaled to 8 bits unless the type is bilevel.
const uint8_t* Unpack(ReadState* state, const uint8_t* src) {
    const int depth = state->depth;
    const unsigned mask = (1u << depth) - 1;
    const bool scale = state->type == ruda::kGray8;
    const unsigned factor = 255u / mask;
    for (png_uint_32 x = 0; x < state->width; ++x) {
        const uint64_t bit = uint64_t{x} * depth;
        const unsigned v = src[bit / 8] >> (8 - depth - bit % 8) & mask;
        state->unpacked[x] = static_cast<uint8_t>(scale ? v * factor : v);
    }
    return state->unpacked.data();
}

// Moves decoded row y (libpng's form) into the image; false with state->error on a bad index.
bool StoreRow(ReadState* state, int y, const uint8_t* src) {
    if (state->unpack) src = Unpack(state, src);
    const int width = static_cast<int>(state->width);
    std::vector<uint8_t>& run = state->run;
    const uint8_t* put = src;
    const size_t entries = state->palette.size();
    switch (state->type) {
        case ruda::kBilevel:
        case ruda::kPalette4:
        case ruda::kPalette8: {  // one index a byte: checked, then packed high bits first
            const int bits = TypeBits(state->type);
            std::fill(run.begin(), run.end(), 0);
            for (int x = 0; x < width; ++x) {
                if (src[x] >= entries) {
                    state->error = "palette index " + std::to_string(src[x]) + " at column " +
                                   std::to_string(x) + ", row " + std::to_string(y) +
                                   " is out of range (" + std::to_string(entries) + " colours)";
                    return false;
                }
                if (bits == 8) {
                    run[x] = src[x];
                } else if (bits == 4) {
                    run[x / 2] |= static_cast<uint8_t>((x & 1) ? src[x] : src[x] << 4);
                } else {
                    run[x / 8] |= static_cast<uint8_t>(src[x] << (7 - (x & 7)));
                }
            }
            put = run.data();
            break;
        }
        case ruda::kBgr48:  // R, G, B 16-bit samples to B, G, R, each still high byte first
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = src + 6 * x;
                uint8_t* q = run.data() + 6 * x;
                q[0] = p[4], q[1] = p[5], q[2] = p[2], q[3] = p[3], q[4] = p[0], q[5] = p[1];
            }
            put = run.data();
            break;
        default:
            break;  // 1 (B, G, R), 5, 9 (high byte first), 10 (B, G, R, A): as decoded
    }
    state->decoded.image->PutHorLine(0, width - 1, y, put);
    return true;
}

bool Report(ReadState* state, int64_t done, int64_t total) {
    try {
        state->context->Rows(done, total);
    } catch (const Error& error) {
        state->error = error.what();
        state->code = error.code();
        return false;
    }
    return true;
}

// ICC, EXIF and XMP from what libpng has read so far.
void TakeMetadata(png_structp png, png_infop info, Metadata& metadata) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (metadata.icc.empty() &&
        png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes) && profile) {
        metadata.icc.assign(profile, profile + profileBytes);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifBytes = 0;
    if (metadata.exif.empty() && png_get_eXIf_1(png, info, &exifBytes, &exif) && exif) {
        metadata.exif.assign(exif, exif + exifBytes);
    }
    png_textp texts = nullptr;
    int count = 0;
    if (metadata.xmp.empty() && png_get_text(png, info, &texts, &count) > 0) {
        for (int i = 0; i < count; ++i) {
            if (texts[i].key && std::strcmp(texts[i].key, kXmpKeyword) == 0 && texts[i].text) {
                const size_t length = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                          ? texts[i].itxt_length
                                          : texts[i].text_length;
                metadata.xmp.assign(texts[i].text, texts[i].text + length);
                break;
            }
        }
    }
}

// Decodes into state->decoded; returns false with state->error set on failure.
bool ReadPng(png_structp png, png_infop info, png_infop endInfo, ReadState* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (!CheckDeclaredSize(state)) return false;
    png_set_read_fn(png, state, ReadBytes);
    const ReadContext& context = *state->context;
    // libpng's own limits match ours: no row can be wider than the limit's bytes allow at 1 bit
    // a pixel, and every stored row takes at least 4 bytes.
    const uint64_t limit = context.limit;
    const uint64_t widest = limit > (uint64_t{1} << 60) ? 0x7FFFFFFF : limit * 8;
    png_set_user_limits(png, static_cast<png_uint_32>(std::min<uint64_t>(widest, 0x7FFFFFFF)),
                        static_cast<png_uint_32>(std::min<uint64_t>(limit / 4, 0x7FFFFFFF)));
    // A chunk copied into memory never holds more than the file has left (or a bound for a
    // stream), whatever its length field says.
    const uint64_t left = state->source->Remaining();
    const uint64_t chunkMax =
        left == UINT64_MAX ? kStreamChunkBytes : std::max<uint64_t>(1, std::min(left, limit));
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(chunkMax));
    if (!context.metadata) {
        png_set_keep_unknown_chunks(
            png, PNG_HANDLE_CHUNK_NEVER,
            reinterpret_cast<png_const_bytep>("iCCP\0eXIf\0iTXt\0zTXt\0tEXt"), 5);
    }
    png_read_info(png, info);

    int colour = 0, interlace = 0;
    png_get_IHDR(png, info, &state->width, &state->height, &state->depth, &colour, &interlace,
                 nullptr, nullptr);
    const int depth = state->depth;
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        state->dpmX = static_cast<int>(std::min<png_uint_32>(resX, 0x7FFFFFFF));
        state->dpmY = static_cast<int>(std::min<png_uint_32>(resY, 0x7FFFFFFF));
    }
    if (context.metadata) TakeMetadata(png, info, state->decoded.metadata);

    static const char* const kColourNames[] = {"gray",       "?", "RGB", "palette",
                                               "gray+alpha", "?", "RGBA"};
    std::string& details = state->decoded.details;
    details = std::to_string(depth) + "-bit " +
              (colour >= 0 && colour <= 6 ? kColourNames[colour] : "?") +
              (transparency ? " with tRNS" : "") + (interlace ? ", interlaced" : "");
    png_color_8p significant = nullptr;
    if (png_get_sBIT(png, info, &significant) && (colour & PNG_COLOR_MASK_COLOR)) {
        details += ", sBIT " + std::to_string(significant->red) + "-" +
                   std::to_string(significant->green) + "-" + std::to_string(significant->blue);
    }

    png_colorp entries = nullptr;
    int count = 0;
    if (colour == PNG_COLOR_TYPE_PALETTE &&
        (!png_get_PLTE(png, info, &entries, &count) || count < 1)) {
        png_error(png, "palette image without a palette");
    }
    state->type = transparency ? ruda::kBgra32 : TypeOf(colour, depth, count);
    state->unpack = interlace != PNG_INTERLACE_NONE && depth < 8 && state->type != ruda::kBgra32;
    if (state->type == ruda::kBgra32) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op once tRNS became alpha
    } else if (colour == PNG_COLOR_TYPE_GRAY) {
        if (state->type == ruda::kBilevel) {
            state->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
            if (!state->unpack) png_set_packing(png);  // one pixel a byte, like indices
        } else if (state->type == ruda::kGray8 && !state->unpack) {
            png_set_expand_gray_1_2_4_to_8(png);
        }  // 9: big-endian samples, the store's high byte first
    } else if (colour == PNG_COLOR_TYPE_PALETTE) {
        if (count > TypeMaxPalette(state->type)) png_error(png, "palette too large for the depth");
        state->palette.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            state->palette[i] = RGBQUAD{entries[i].blue, entries[i].green, entries[i].red, 0};
        }
        if (!state->unpack) png_set_packing(png);  // one index a byte; repacked for the store
    } else if (state->type == ruda::kBgr24) {
        png_set_bgr(png);
    }  // 8: big-endian R, G, B samples; reordered below
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);

    Decoded& decoded = state->decoded;
    decoded.type = state->type;
    decoded.width = static_cast<int>(state->width);
    decoded.height = static_cast<int>(state->height);
    decoded.paletteSize = IsPaletteType(state->type) ? static_cast<int>(state->palette.size()) : 0;
    decoded.dpmX = state->dpmX;
    decoded.dpmY = state->dpmY;
    try {
        CheckImageSize(context, state->width, state->height, state->type);
    } catch (const Error& error) {
        state->error = error.what();
        state->code = error.code();
        return false;
    }
    if (context.headerOnly) return true;

    png_read_update_info(png, info);
    state->rowBytes = png_get_rowbytes(png, info);
    if (state->rowBytes == 0) {
        state->error = "decoded rows have no bytes";
        return false;
    }
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    try {
        // The rows an interlaced image holds count against the limit beside the image.
        if (interlaced) {
            CheckImageSize(context, state->width, state->height, state->type,
                           static_cast<uint64_t>(state->rowBytes) * state->height,
                           "interlaced rows");
        }
        decoded.image =
            CreateImage(context, state->type, static_cast<int>(state->width),
                        static_cast<int>(state->height), state->palette, state->dpmX, state->dpmY);
    } catch (const Error& error) {
        state->error = error.what();
        state->code = error.code();
        return false;
    }
    const int width = static_cast<int>(state->width);
    state->run.resize(static_cast<size_t>(decoded.image->GetHorLineSize(0, width - 1)));
    if (state->unpack) state->unpacked.resize(state->width);
    const int height = static_cast<int>(state->height);
    if (!interlaced) {
        state->pixels.resize(state->rowBytes);
        for (int y = 0; y < height; ++y) {
            png_read_row(png, state->pixels.data(), nullptr);
            if (!StoreRow(state, y, state->pixels.data())) return false;
            if (!Report(state, y + 1, height)) return false;
        }
    } else {
        // The passes of an interlaced image each touch every row: all rows are held.
        state->pixels.resize(state->rowBytes * state->height);
        state->rows.resize(state->height);
        for (png_uint_32 y = 0; y < state->height; ++y) {
            state->rows[y] = state->pixels.data() + static_cast<size_t>(y) * state->rowBytes;
        }
        const int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass) {
            png_read_rows(png, state->rows.data(), nullptr, state->height);
            if (!Report(state, int64_t{pass + 1} * height / (passes + 1), height)) return false;
        }
        for (int y = 0; y < height; ++y) {
            if (!StoreRow(state, y, state->rows[static_cast<size_t>(y)])) return false;
        }
        std::vector<uint8_t>().swap(state->pixels);
        if (!Report(state, height, height)) return false;
    }
    png_read_end(png, endInfo);
    if (context.metadata) TakeMetadata(png, endInfo, decoded.metadata);
    return true;
}

// ---- Writing ---------------------------------------------------------------------------------

struct WriteState {
    Sink* sink = nullptr;
    std::exception_ptr sinkError;  // what the sink threw, rethrown once libpng has let go
    std::string error;
    const PngLayout* layout = nullptr;
    const WriteContext* context = nullptr;
    std::vector<png_color> palette;
    std::string xmp;
};

void OnWriteError(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    if (state) state->error = message;
    png_longjmp(png, 1);
}

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    try {
        state->sink->Write(data, length);
    } catch (...) {
        state->sinkError = std::current_exception();
    }
    if (state->sinkError) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

bool WritePng(png_structp png, png_infop info, WriteState* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    const PngLayout& l = *state->layout;
    png_set_write_fn(png, state, WriteBytes, FlushNothing);
    // The format holds sides up to 2^31 - 1; libpng's default user limit is a million.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    if (l.level >= 0) png_set_compression_level(png, l.level);
    png_set_IHDR(png, info, l.width, l.height, l.depth, l.colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!state->palette.empty()) {
        png_set_PLTE(png, info, state->palette.data(), static_cast<int>(state->palette.size()));
    }
    if (l.sbit) {
        png_color_8 bits{};
        bits.red = l.sbitRed, bits.green = l.sbitGreen, bits.blue = l.sbitBlue;
        png_set_sBIT(png, info, &bits);
    }
    if (l.dpmX > 0 && l.dpmY > 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(l.dpmX), static_cast<png_uint_32>(l.dpmY),
                     PNG_RESOLUTION_METER);
    }
    png_text text{};
    if (const Metadata* m = l.metadata) {
        // A profile that does not fit the colour type is left out by libpng (with a warning).
        if (!m->icc.empty()) {
            png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, m->icc.data(),
                         static_cast<png_uint_32>(m->icc.size()));
        }
        if (!m->exif.empty() && m->exif.size() < 0x7FFFFFFF) {
            png_set_eXIf_1(png, info, static_cast<png_uint_32>(m->exif.size()),
                           const_cast<png_bytep>(m->exif.data()));
        }
        if (!m->xmp.empty()) {
            state->xmp.assign(m->xmp.begin(), m->xmp.end());
            text.compression = PNG_ITXT_COMPRESSION_NONE;
            text.key = const_cast<png_charp>(kXmpKeyword);
            text.text = state->xmp.data();
            text.itxt_length = state->xmp.size();
            text.lang = nullptr;
            text.lang_key = nullptr;
            png_set_text(png, info, &text, 1);
        }
    }
    png_write_info(png, info);  // the image data and IEND are not libpng's (WritePngInStrips)
    return true;
}

uint8_t Widen5(unsigned v) {
    return static_cast<uint8_t>(v << 3 | v >> 2);
}
uint8_t Widen6(unsigned v) {
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

// Row y of a store image in PNG form into out (layout.rowBytes bytes); run holds the image's
// packed run (GetHorLineSize of the whole row). Safe on several threads at once for different
// rows, each with buffers of its own: it only reads the image.
void PngRowOf(const PRuda& image, int type, const PngLayout& layout, uint32_t y, uint8_t* run,
              size_t runBytes, uint8_t* out) {
    const int width = image.GetImageWidth();
    std::memset(run, 0, runBytes);
    image.GetHorLine(0, width - 1, static_cast<int>(y), run);
    switch (type) {
        case ruda::kBilevel:
        case ruda::kPalette4:
        case ruda::kPalette8:
        case ruda::kGray8:
        case ruda::kGray16: {  // packed indices, gray bytes, high-byte-first: as stored
            std::memcpy(out, run, layout.rowBytes);
            const uint64_t bits = static_cast<uint64_t>(width) * layout.depth;
            if (layout.depth < 8 && bits % 8) {
                out[layout.rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - bits % 8));
            }
            break;
        }
        case ruda::kBgr24:
        case ruda::kBgrx32: {
            const int step = type == ruda::kBgr24 ? 3 : 4;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = run + step * x;
                out[3 * x] = p[2], out[3 * x + 1] = p[1], out[3 * x + 2] = p[0];
            }
            break;
        }
        case ruda::kRgb555:
        case ruda::kRgb565:
            for (int x = 0; x < width; ++x) {
                const unsigned word = run[2 * x] | run[2 * x + 1] << 8;
                uint8_t* q = out + 3 * x;
                if (type == ruda::kRgb555) {
                    q[0] = Widen5(word >> 10 & 31), q[1] = Widen5(word >> 5 & 31);
                } else {
                    q[0] = Widen5(word >> 11 & 31), q[1] = Widen6(word >> 5 & 63);
                }
                q[2] = Widen5(word & 31);
            }
            break;
        case ruda::kBgr48:
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = run + 6 * x;
                uint8_t* q = out + 6 * x;
                q[0] = p[4], q[1] = p[5], q[2] = p[2], q[3] = p[3], q[4] = p[0], q[5] = p[1];
            }
            break;
        case ruda::kBgra32:
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = run + 4 * x;
                uint8_t* q = out + 4 * x;
                q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
            }
            break;
        default:
            break;
    }
}

// The highest palette index the image uses (a pass over its rows).
int HighestIndex(const PRuda& image) {
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    const int bits = TypeBits(image.GetImageType());
    std::vector<uint8_t> run(static_cast<size_t>(image.GetHorLineSize(0, width - 1)));
    int highest = 0;
    for (int y = 0; y < height && highest < (1 << bits) - 1; ++y) {
        image.GetHorLine(0, width - 1, y, run.data());
        for (int x = 0; x < width; ++x) {
            const int index = bits == 8   ? run[x]
                              : bits == 4 ? (x & 1 ? run[x / 2] & 15 : run[x / 2] >> 4)
                                          : run[x / 8] >> (7 - (x & 7)) & 1;
            highest = std::max(highest, index);
        }
    }
    return highest;
}

}  // namespace

// The file with its image data filtered and deflated in strips on the library's threads
// (png_deflate.h): libpng writes the signature and the chunks before the image data, the
// strips' writer the IDAT chunks and IEND. The bytes do not depend on the thread count.
void WritePngInStrips(const PngLayout& layout, const PRuda& image, Sink& sink,
                      const WriteContext& context) {
    WriteState state;
    state.sink = &sink;
    state.layout = &layout;
    state.context = &context;
    for (size_t i = 0; i + 2 < layout.palette.size(); i += 3) {
        state.palette.push_back(
            png_color{layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnWriteError, OnWarning);
    if (!png) throw Error("libpng could not start");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw Error("libpng could not start");
    }
    const bool head = WritePng(png, info, &state);
    png_destroy_write_struct(&png, &info);
    if (state.sinkError) std::rethrow_exception(state.sinkError);
    if (!head) throw Error("PNG encoding failed: " + state.error, Code::kWrite);

    vivi_io::PngDeflateOptions options;
    options.level = layout.level >= 0 ? std::min(layout.level, 9) : vivi_io::kDefaultPngLevel;
    // Palette indices and packed pixels compress best unfiltered; samples of 8 and 16 bits with
    // the adaptive choice of filter per row.
    const bool samples = layout.colour != PNG_COLOR_TYPE_PALETTE && layout.depth >= 8;
    options.filter = samples ? vivi_io::PngFilter::kAdaptive : vivi_io::PngFilter::kNone;
    const int channels = layout.colour == PNG_COLOR_TYPE_RGB          ? 3
                         : layout.colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : layout.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                      : 1;
    const int bytesPerPixel = std::max(1, channels * layout.depth / 8);
    // A movable block is locked around each row read, which is not safe from several threads.
    options.threads = image.GetMemType() == ruda::kMemMovable ? 1 : std::max(1, ViviGetThreads());

    const int type = image.GetImageType();
    const size_t runBytes = static_cast<size_t>(image.GetHorLineSize(0, image.GetImageWidth() - 1));
    std::exception_ptr failure;
    std::mutex failureLock;
    std::string error;
    const bool ok = vivi_io::WritePngImageData(
        static_cast<int32_t>(layout.height), layout.rowBytes, bytesPerPixel, options,
        [&](int32_t y, uint8_t* row) {
            thread_local std::vector<uint8_t> run;
            run.resize(runBytes);
            PngRowOf(image, type, layout, static_cast<uint32_t>(y), run.data(), runBytes, row);
            return true;
        },
        [&](const uint8_t* data, size_t size) {
            try {
                sink.Write(data, size);
                return true;
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                failure = std::current_exception();
                return false;
            }
        },
        &error,
        [&](int32_t rows) {
            try {
                context.Rows(rows, layout.height);
                return true;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        });
    if (failure) std::rethrow_exception(failure);
    if (!ok) throw Error("PNG encoding failed: " + error, Code::kWrite);
}

Decoded DecodePng(Source& source, const ReadContext& context) {
    const uint8_t* head = nullptr;
    if (source.Peek(&head, 8) < 8 || png_sig_cmp(head, 0, 8) != 0) {
        throw Error("not a PNG file (bad signature)");
    }
    ReadState state;
    state.source = &source;
    state.context = &context;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!png) throw Error("libpng could not start");
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
    if (!info || !endInfo) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        throw Error("libpng could not start");
    }
    const bool ok = ReadPng(png, info, endInfo, &state);
    png_destroy_read_struct(&png, &info, &endInfo);
    if (!ok) throw Error(state.error.empty() ? "malformed PNG" : state.error, state.code);
    return std::move(state.decoded);
}

void EncodePng(const PRuda& image, Sink& sink, const WriteContext& context) {
    PngLayout l;
    const int type = image.GetImageType();
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    l.width = static_cast<uint32_t>(width);
    l.height = static_cast<uint32_t>(height);
    l.dpmX = image.GetDpmX();
    l.dpmY = image.GetDpmY();
    l.metadata = context.metadata;
    l.level = context.options ? context.options->level : -1;

    const std::vector<RGBQUAD> palette = PaletteOf(image);
    const bool blackWhite = type == ruda::kBilevel && palette.size() == 2 &&
                            palette[0].rgbRed == 0 && palette[0].rgbGreen == 0 &&
                            palette[0].rgbBlue == 0 && palette[1].rgbRed == 255 &&
                            palette[1].rgbGreen == 255 && palette[1].rgbBlue == 255;
    switch (type) {
        case ruda::kBilevel:
        case ruda::kPalette4:
        case ruda::kPalette8:
            l.depth = TypeBits(type);
            l.colour = blackWhite ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
            if (!blackWhite) {
                for (const RGBQUAD& c : palette) {
                    l.palette.insert(l.palette.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
                }
                // Indices past the palette (after a complement of the pixels, say) name black.
                const size_t used = static_cast<size_t>(HighestIndex(image)) + 1;
                if (l.palette.size() < 3 * used) l.palette.resize(3 * used, 0);
            }
            l.rowBytes = (static_cast<size_t>(width) * l.depth + 7) / 8;
            break;
        case ruda::kGray8:
        case ruda::kGray16:
            l.depth = type == ruda::kGray8 ? 8 : 16;
            l.colour = PNG_COLOR_TYPE_GRAY;
            l.rowBytes = static_cast<size_t>(width) * (type == ruda::kGray8 ? 1 : 2);
            break;
        case ruda::kBgr48:
            l.depth = 16;
            l.colour = PNG_COLOR_TYPE_RGB;
            l.rowBytes = static_cast<size_t>(width) * 6;
            break;
        case ruda::kBgra32:
            l.colour = PNG_COLOR_TYPE_RGB_ALPHA;
            l.rowBytes = static_cast<size_t>(width) * 4;
            break;
        default:  // 1, 4, 6, 7
            l.colour = PNG_COLOR_TYPE_RGB;
            l.rowBytes = static_cast<size_t>(width) * 3;
            if (type == ruda::kRgb555 || type == ruda::kRgb565) {
                l.sbit = true;
                l.sbitRed = 5;
                l.sbitGreen = type == ruda::kRgb555 ? 5 : 6;
                l.sbitBlue = 5;
            }
            break;
    }
    WritePngInStrips(l, image, sink, context);
}

}  // namespace ruda_io
