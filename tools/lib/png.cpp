// PNG files through libpng.
//
// Reads every PNG colour type and depth onto the nearest store type: gray 1-bit -> 0 (black and
// white), gray 2/4/8-bit -> 5, gray 16-bit -> 9, palette -> 0 (1-bit, at most 2 colours), 2 (2-
// and 4-bit) or 3 (8-bit), RGB 8-bit -> 1, RGB 16-bit -> 8, and anything with alpha or a tRNS
// chunk -> 10 (samples cut to 8 bits). An sBIT chunk is only a hint and never narrows the type:
// the samples load at the depth they are stored in. The declared size is checked against the
// size limit before libpng allocates anything, and rows are decoded one at a time straight into
// the store (interlaced images, whose passes revisit every row, hold all decoded rows).
// Writes every type: 0, 2 and 3 as palette images (0 with a black-and-white palette as 1-bit
// gray), 5 and 9 as gray, 1 and 7 as RGB (the unused byte of 7 is dropped), 4 and 6 as RGB
// with the channels widened by bit replication and an sBIT chunk naming the bits that count
// (they read back as type 1); 8 as 16-bit RGB, 10 as RGBA. Rows are written one at a time into
// the sink. The pHYs resolution is carried when it is per metre.
//
// libpng reports errors by longjmp. Each function that calls setjmp keeps every C++ object it
// uses outside its own frame (in the state it is given), so the jump skips no destructor and
// leaves no local in an indeterminate state.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "lib/errors.h"
#include "lib/formats.h"
#include "lib/size_limit.h"

namespace vivi::tool {
namespace {

struct ReadState {
    const std::vector<uint8_t>* file = nullptr;
    size_t pos = 0;
    std::string error;
    // Filled by ReadPng:
    png_uint_32 width = 0, height = 0;
    int type = -1;
    int dpmX = 0, dpmY = 0;
    std::vector<RGBQUAD> palette;
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;  // decoded rows: one row, or all of them when interlaced
    std::vector<png_bytep> rows;
    std::vector<uint8_t> run;  // a row in the store's form
    ImagePtr image;
    std::string details;
};

void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    if (state) state->error = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state->file->size() - state->pos) png_error(png, "truncated: the file ends early");
    std::memcpy(out, state->file->data() + state->pos, length);
    state->pos += length;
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

// The declared size, read from the IHDR chunk that must come first, checked against the size
// limit before libpng reads (and allocates for) anything.
bool CheckDeclaredSize(ReadState* state) {
    const std::vector<uint8_t>& f = *state->file;
    if (f.size() < 33 || std::memcmp(&f[12], "IHDR", 4) != 0) return true;  // libpng says why
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(f[at]) << 24 | static_cast<uint32_t>(f[at + 1]) << 16 |
               static_cast<uint32_t>(f[at + 2]) << 8 | f[at + 3];
    };
    const uint32_t width = u32(16), height = u32(20);
    if (width == 0 || height == 0) return true;  // libpng refuses it by name
    try {
        // A palette image is checked as 1 bit a pixel at least: its type is known later.
        CheckImageSize(width, height, TypeOf(f[25], f[24], 2));
    } catch (const Error& error) {
        state->error = error.what();
        return false;
    }
    return true;
}

// Moves decoded row y (libpng's form) into the image; false with state->error on a bad index.
bool StoreRow(ReadState* state, int y, const uint8_t* src) {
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
    state->image->PutHorLine(0, width - 1, y, put);
    return true;
}

// Decodes into state->image; returns false with state->error set on failure.
bool ReadPng(png_structp png, png_infop info, ReadState* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (!CheckDeclaredSize(state)) return false;
    png_set_read_fn(png, state, ReadBytes);
    // libpng's own limits match the tool's: no row can be wider than the limit's bytes allow at
    // 1 bit a pixel, and every stored row takes at least 4 bytes.
    const uint64_t limit = ImageByteLimit();
    const uint64_t widest = limit > (uint64_t{1} << 60) ? 0x7FFFFFFF : limit * 8;
    png_set_user_limits(png, static_cast<png_uint_32>(std::min<uint64_t>(widest, 0x7FFFFFFF)),
                        static_cast<png_uint_32>(std::min<uint64_t>(limit / 4, 0x7FFFFFFF)));
    png_read_info(png, info);

    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &state->width, &state->height, &depth, &colour, &interlace, nullptr,
                 nullptr);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        state->dpmX = static_cast<int>(std::min<png_uint_32>(resX, 0x7FFFFFFF));
        state->dpmY = static_cast<int>(std::min<png_uint_32>(resY, 0x7FFFFFFF));
    }

    static const char* const kColourNames[] = {"gray",       "?", "RGB", "palette",
                                               "gray+alpha", "?", "RGBA"};
    state->details = std::to_string(depth) + "-bit " +
                     (colour >= 0 && colour <= 6 ? kColourNames[colour] : "?") +
                     (transparency ? " with tRNS" : "") + (interlace ? ", interlaced" : "");
    // sBIT only says how many bits the writer meant; the samples are read at their real depth.
    png_color_8p significant = nullptr;
    if (png_get_sBIT(png, info, &significant) && (colour & PNG_COLOR_MASK_COLOR)) {
        state->details += ", sBIT " + std::to_string(significant->red) + "-" +
                          std::to_string(significant->green) + "-" +
                          std::to_string(significant->blue);
    }

    png_colorp entries = nullptr;
    int count = 0;
    if (colour == PNG_COLOR_TYPE_PALETTE &&
        (!png_get_PLTE(png, info, &entries, &count) || count < 1)) {
        png_error(png, "palette image without a palette");
    }
    state->type = transparency ? ruda::kBgra32 : TypeOf(colour, depth, count);
    if (state->type == ruda::kBgra32) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op once tRNS became alpha
    } else if (colour == PNG_COLOR_TYPE_GRAY) {
        if (state->type == ruda::kBilevel) {
            state->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
            png_set_packing(png);  // one pixel a byte, like palette indices
        } else if (state->type == ruda::kGray8) {
            png_set_expand_gray_1_2_4_to_8(png);
        }  // 9: big-endian samples, the store's high byte first
    } else if (colour == PNG_COLOR_TYPE_PALETTE) {
        if (count > TypeMaxPalette(state->type)) png_error(png, "palette too large for the depth");
        state->palette.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            state->palette[i] = RGBQUAD{entries[i].blue, entries[i].green, entries[i].red, 0};
        }
        png_set_packing(png);  // one index a byte; repacked for the store below
    } else if (state->type == ruda::kBgr24) {
        png_set_bgr(png);
    }  // 8: big-endian R, G, B samples; reordered below
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);

    // The size is checked again with the type now known, before libpng sizes its row buffers.
    try {
        CheckImageSize(state->width, state->height, state->type);
        state->image = NewImage();
        CreateOrThrow(*state->image, state->type, static_cast<int>(state->width),
                      static_cast<int>(state->height), state->palette, state->dpmX, state->dpmY);
    } catch (const Error& error) {
        state->error = error.what();
        return false;
    }
    png_read_update_info(png, info);
    state->rowBytes = png_get_rowbytes(png, info);
    if (state->rowBytes == 0) {
        state->error = "decoded rows have no bytes";
        return false;
    }
    const int width = static_cast<int>(state->width);
    state->run.resize(static_cast<size_t>(state->image->GetHorLineSize(0, width - 1)));
    const int height = static_cast<int>(state->height);
    if (interlace == PNG_INTERLACE_NONE) {
        state->pixels.resize(state->rowBytes);
        for (int y = 0; y < height; ++y) {
            png_read_row(png, state->pixels.data(), nullptr);
            if (!StoreRow(state, y, state->pixels.data())) return false;
        }
        return true;
    }
    // The passes of an interlaced image each touch every row: all rows are held.
    state->pixels.resize(state->rowBytes * state->height);
    state->rows.resize(state->height);
    for (png_uint_32 y = 0; y < state->height; ++y) {
        state->rows[y] = state->pixels.data() + static_cast<size_t>(y) * state->rowBytes;
    }
    png_read_image(png, state->rows.data());
    for (int y = 0; y < height; ++y) {
        if (!StoreRow(state, y, state->rows[static_cast<size_t>(y)])) return false;
    }
    return true;
}

struct WriteState {
    ByteSink* sink = nullptr;
    std::exception_ptr sinkError;  // what the sink threw, rethrown once libpng has let go
    std::string error;
    const PRuda* image = nullptr;
    int type = 0;
    png_uint_32 width = 0, height = 0;
    int depth = 8, colour = 0;
    std::vector<png_color> palette;
    bool sbit = false;
    png_color_8 sbitValues{};
    int dpmX = 0, dpmY = 0;
    size_t pngRowBytes = 0;
    std::vector<uint8_t> run;  // a row as stored
    std::vector<uint8_t> row;  // the same row in PNG form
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

void PngRow(WriteState* state, int y);  // row y in PNG form, into state->row

bool WritePng(png_structp png, png_infop info, WriteState* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, state, WriteBytes, FlushNothing);
    png_set_IHDR(png, info, state->width, state->height, state->depth, state->colour,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!state->palette.empty()) {
        png_set_PLTE(png, info, state->palette.data(), static_cast<int>(state->palette.size()));
    }
    if (state->sbit) png_set_sBIT(png, info, &state->sbitValues);
    if (state->dpmX > 0 && state->dpmY > 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(state->dpmX),
                     static_cast<png_uint_32>(state->dpmY), PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < state->height; ++y) {
        PngRow(state, static_cast<int>(y));
        png_write_row(png, state->row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

uint8_t Widen5(unsigned v) {
    return static_cast<uint8_t>(v << 3 | v >> 2);
}
uint8_t Widen6(unsigned v) {
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

// Row y of the image in PNG form.
void PngRow(WriteState* state, int y) {
    const int type = state->type;
    const int width = static_cast<int>(state->width);
    std::vector<uint8_t>& run = state->run;
    uint8_t* out = state->row.data();
    std::fill(run.begin(), run.end(), 0);
    state->image->GetHorLine(0, width - 1, y, run.data());
    switch (type) {
        case ruda::kBilevel:
        case ruda::kPalette4:
        case ruda::kPalette8:
        case ruda::kGray8:
        case ruda::kGray16:  // packed indices, gray bytes, high-byte-first samples: as stored
            std::memcpy(out, run.data(), state->pngRowBytes);
            if (state->depth < 8 && (static_cast<uint64_t>(width) * state->depth) % 8) {
                out[state->pngRowBytes - 1] &= static_cast<uint8_t>(
                    0xFF << (8 - (static_cast<uint64_t>(width) * state->depth) % 8));
            }
            break;
        case ruda::kBgr24:
        case ruda::kBgrx32: {
            const int step = type == ruda::kBgr24 ? 3 : 4;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = run.data() + step * x;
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
                const uint8_t* p = run.data() + 6 * x;
                uint8_t* q = out + 6 * x;
                q[0] = p[4], q[1] = p[5], q[2] = p[2], q[3] = p[3], q[4] = p[0], q[5] = p[1];
            }
            break;
        case ruda::kBgra32:
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = run.data() + 4 * x;
                uint8_t* q = out + 4 * x;
                q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
            }
            break;
        default:
            break;
    }
}

}  // namespace

Decoded DecodePng(const std::vector<uint8_t>& file) {
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
        throw Error("not a PNG file (bad signature)");
    }
    ReadState state;
    state.file = &file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!png) throw Error("libpng could not start");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw Error("libpng could not start");
    }
    const bool ok = ReadPng(png, info, &state);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) throw Error(state.error.empty() ? "malformed PNG" : state.error);
    return Decoded{std::move(state.image), state.details};
}

void EncodePng(const PRuda& image, ByteSink& sink) {
    WriteState state;
    state.sink = &sink;
    state.image = &image;
    const int type = image.GetImageType();
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    state.type = type;
    state.width = static_cast<png_uint_32>(width);
    state.height = static_cast<png_uint_32>(height);
    state.dpmX = image.GetDpmX();
    state.dpmY = image.GetDpmY();

    const std::vector<RGBQUAD> palette = PaletteOf(image);
    const bool blackWhite = type == ruda::kBilevel && palette.size() == 2 &&
                            palette[0].rgbRed == 0 && palette[0].rgbGreen == 0 &&
                            palette[0].rgbBlue == 0 && palette[1].rgbRed == 255 &&
                            palette[1].rgbGreen == 255 && palette[1].rgbBlue == 255;
    switch (type) {
        case ruda::kBilevel:
        case ruda::kPalette4:
        case ruda::kPalette8:
            state.depth = TypeBits(type);
            state.colour = blackWhite ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
            if (!blackWhite) {
                for (const RGBQUAD& c : palette) {
                    state.palette.push_back(png_color{c.rgbRed, c.rgbGreen, c.rgbBlue});
                }
                if (state.palette.empty()) state.palette.push_back(png_color{0, 0, 0});
            }
            state.pngRowBytes = (static_cast<size_t>(width) * state.depth + 7) / 8;
            break;
        case ruda::kGray8:
        case ruda::kGray16:
            state.depth = type == ruda::kGray8 ? 8 : 16;
            state.colour = PNG_COLOR_TYPE_GRAY;
            state.pngRowBytes = static_cast<size_t>(width) * (type == ruda::kGray8 ? 1 : 2);
            break;
        case ruda::kBgr48:
            state.depth = 16;
            state.colour = PNG_COLOR_TYPE_RGB;
            state.pngRowBytes = static_cast<size_t>(width) * 6;
            break;
        case ruda::kBgra32:
            state.colour = PNG_COLOR_TYPE_RGB_ALPHA;
            state.pngRowBytes = static_cast<size_t>(width) * 4;
            break;
        default:  // 1, 4, 6, 7
            state.colour = PNG_COLOR_TYPE_RGB;
            state.pngRowBytes = static_cast<size_t>(width) * 3;
            if (type == ruda::kRgb555 || type == ruda::kRgb565) {
                state.sbit = true;
                state.sbitValues.red = 5;
                state.sbitValues.green = type == ruda::kRgb555 ? 5 : 6;
                state.sbitValues.blue = 5;
            }
            break;
    }

    state.run.resize(static_cast<size_t>(image.GetHorLineSize(0, width - 1)));
    state.row.resize(state.pngRowBytes);

    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnWriteError, OnWarning);
    if (!png) throw Error("libpng could not start");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw Error("libpng could not start");
    }
    const bool ok = WritePng(png, info, &state);
    png_destroy_write_struct(&png, &info);
    if (state.sinkError) std::rethrow_exception(state.sinkError);
    if (!ok) throw Error("PNG encoding failed: " + state.error);
}

}  // namespace vivi::tool
