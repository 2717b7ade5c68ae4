// PNG files through libpng.
//
// Reads every PNG colour type and depth onto the nearest store type: gray 1-bit -> 0 (black and
// white), gray 2/4/8-bit -> 5, gray 16-bit -> 9, palette -> 0 (1-bit, at most 2 colours), 2 (2-
// and 4-bit) or 3 (8-bit), RGB 8-bit -> 1 (4 or 6 when an sBIT chunk says 5-5-5 or 5-6-5),
// RGB 16-bit -> 8, and anything with alpha or a tRNS chunk -> 10 (samples cut to 8 bits).
// Writes every type: 0, 2 and 3 as palette images (0 with a black-and-white palette as 1-bit
// gray), 5 and 9 as gray, 1 and 7 as RGB (the unused byte of 7 is dropped), 4 and 6 as RGB
// with the channels widened by bit replication and an sBIT chunk, so that they read back
// exactly; 8 as 16-bit RGB, 10 as RGBA. The pHYs resolution is carried when it is per metre.
//
// libpng reports errors by longjmp. Each function that calls setjmp keeps every C++ object it
// uses outside its own frame (in the state it is given), so the jump skips no destructor and
// leaves no local in an indeterminate state.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/errors.h"
#include "lib/formats.h"

namespace vivi::tool {
namespace {

struct ReadState {
    const std::vector<uint8_t>* file = nullptr;
    size_t pos = 0;
    std::string error;
    // Filled by ReadPng:
    png_uint_32 width = 0, height = 0;
    int type = -1;
    bool sbit555 = false, sbit565 = false;
    int dpmX = 0, dpmY = 0;
    std::vector<RGBQUAD> palette;
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;  // decoded rows, top first
    std::vector<png_bytep> rows;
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

// Decodes into state; returns false with state->error set on failure.
bool ReadPng(png_structp png, png_infop info, ReadState* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, state, ReadBytes);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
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

    if ((colour & PNG_COLOR_MASK_ALPHA) || transparency) {
        state->type = ruda::kBgra32;
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op once tRNS became alpha
    } else if (colour == PNG_COLOR_TYPE_GRAY) {
        if (depth == 1) {
            state->type = ruda::kBilevel;
            state->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
            png_set_packing(png);  // one pixel a byte, like palette indices
        } else if (depth == 16) {
            state->type = ruda::kGray16;  // big-endian samples: the store's high byte first
        } else {
            state->type = ruda::kGray8;
            png_set_expand_gray_1_2_4_to_8(png);
        }
    } else if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &entries, &count) || count < 1) {
            png_error(png, "palette image without a palette");
        }
        state->type = depth == 1 && count <= 2 ? ruda::kBilevel
                      : depth <= 4             ? ruda::kPalette4
                                               : ruda::kPalette8;
        if (count > TypeMaxPalette(state->type)) png_error(png, "palette too large for the depth");
        state->palette.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            state->palette[i] = RGBQUAD{entries[i].blue, entries[i].green, entries[i].red, 0};
        }
        png_set_packing(png);  // one index a byte; repacked for the store below
    } else {                   // RGB
        if (depth == 16) {
            state->type = ruda::kBgr48;  // big-endian R, G, B samples; reordered below
        } else {
            state->type = ruda::kBgr24;
            png_set_bgr(png);
            png_color_8p bits = nullptr;
            if (png_get_sBIT(png, info, &bits) && bits->blue == 5 && bits->red == 5) {
                state->sbit555 = bits->green == 5;
                state->sbit565 = bits->green == 6;
                if (state->sbit555) state->type = ruda::kRgb555;
                if (state->sbit565) state->type = ruda::kRgb565;
            }
        }
    }
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // The size is checked before the decoded rows are allocated.
    try {
        CheckImageSize(state->width, state->height, state->type);
    } catch (const Error& error) {
        state->error = error.what();
        return false;
    }
    state->rowBytes = png_get_rowbytes(png, info);
    const uint64_t total = static_cast<uint64_t>(state->rowBytes) * state->height;
    if (state->rowBytes == 0 || total > 4 * kMaxImageBytes) {
        state->error = "decoded rows would need " + std::to_string(total) + " bytes";
        return false;
    }
    state->pixels.resize(static_cast<size_t>(total));
    state->rows.resize(state->height);
    for (png_uint_32 y = 0; y < state->height; ++y) {
        state->rows[y] = state->pixels.data() + static_cast<size_t>(y) * state->rowBytes;
    }
    png_read_image(png, state->rows.data());
    return true;
}

struct WriteState {
    std::vector<uint8_t> out;
    std::string error;
    int type = ruda::kBilevel;
    png_uint_32 width = 0, height = 0;
    int depth = 8, colour = 0;
    std::vector<png_color> palette;
    bool sbit = false;
    png_color_8 sbitValues{};
    int dpmX = 0, dpmY = 0;
    std::vector<uint8_t> pixels;  // rows in PNG form, top first
    std::vector<png_bytep> rows;
};

void OnWriteError(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    if (state) state->error = message;
    png_longjmp(png, 1);
}

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->out.insert(state->out.end(), data, data + length);
}

void FlushNothing(png_structp) {}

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
    png_write_image(png, state->rows.data());
    png_write_end(png, nullptr);
    return true;
}

uint8_t Widen5(unsigned v) {
    return static_cast<uint8_t>(v << 3 | v >> 2);
}
uint8_t Widen6(unsigned v) {
    return static_cast<uint8_t>(v << 2 | v >> 4);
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

    const int width = static_cast<int>(state.width), height = static_cast<int>(state.height);
    ImagePtr image = NewImage();
    CreateOrThrow(*image, state.type, width, height, state.palette, state.dpmX, state.dpmY);
    std::vector<uint8_t> run(static_cast<size_t>(image->GetHorLineSize(0, width - 1)));
    const size_t entries = state.palette.size();
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = state.rows[static_cast<size_t>(y)];
        const uint8_t* put = src;
        switch (state.type) {
            case ruda::kBilevel:
            case ruda::kPalette4:
            case ruda::kPalette8: {  // one index a byte: checked, then packed high bits first
                const int bits = TypeBits(state.type);
                std::fill(run.begin(), run.end(), 0);
                for (int x = 0; x < width; ++x) {
                    if (src[x] >= entries) {
                        throw Error("palette index " + std::to_string(src[x]) + " at column " +
                                    std::to_string(x) + ", row " + std::to_string(y) +
                                    " is out of range (" + std::to_string(entries) + " colours)");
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
            case ruda::kRgb555:
            case ruda::kRgb565:  // B, G, R bytes: the top bits packed into a little-endian word
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = src + 3 * x;
                    const unsigned word = state.type == ruda::kRgb555
                                              ? (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3
                                              : (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3;
                    run[2 * x] = static_cast<uint8_t>(word);
                    run[2 * x + 1] = static_cast<uint8_t>(word >> 8);
                }
                put = run.data();
                break;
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
        image->PutHorLine(0, width - 1, y, put);
    }
    return Decoded{std::move(image), state.details};
}

}  // namespace vivi::tool

namespace vivi::tool {

std::vector<uint8_t> EncodePng(const PRuda& image) {
    WriteState state;
    const int type = image.GetImageType();
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    state.type = type;
    state.width = static_cast<png_uint_32>(width);
    state.height = static_cast<png_uint_32>(height);
    state.dpmX = image.GetDpmX();
    state.dpmY = image.GetDpmY();

    size_t pngRowBytes = 0;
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
            pngRowBytes = (static_cast<size_t>(width) * state.depth + 7) / 8;
            break;
        case ruda::kGray8:
        case ruda::kGray16:
            state.depth = type == ruda::kGray8 ? 8 : 16;
            state.colour = PNG_COLOR_TYPE_GRAY;
            pngRowBytes = static_cast<size_t>(width) * (type == ruda::kGray8 ? 1 : 2);
            break;
        case ruda::kBgr48:
            state.depth = 16;
            state.colour = PNG_COLOR_TYPE_RGB;
            pngRowBytes = static_cast<size_t>(width) * 6;
            break;
        case ruda::kBgra32:
            state.colour = PNG_COLOR_TYPE_RGB_ALPHA;
            pngRowBytes = static_cast<size_t>(width) * 4;
            break;
        default:  // 1, 4, 6, 7
            state.colour = PNG_COLOR_TYPE_RGB;
            pngRowBytes = static_cast<size_t>(width) * 3;
            if (type == ruda::kRgb555 || type == ruda::kRgb565) {
                state.sbit = true;
                state.sbitValues.red = 5;
                state.sbitValues.green = type == ruda::kRgb555 ? 5 : 6;
                state.sbitValues.blue = 5;
            }
            break;
    }

    state.pixels.resize(pngRowBytes * static_cast<size_t>(height));
    std::vector<uint8_t> run(static_cast<size_t>(image.GetHorLineSize(0, width - 1)));
    for (int y = 0; y < height; ++y) {
        uint8_t* out = state.pixels.data() + pngRowBytes * static_cast<size_t>(y);
        std::fill(run.begin(), run.end(), 0);
        image.GetHorLine(0, width - 1, y, run.data());
        switch (type) {
            case ruda::kBilevel:
            case ruda::kPalette4:
            case ruda::kPalette8:
            case ruda::kGray8:
            case ruda::kGray16:  // packed indices, gray bytes, high-byte-first samples: as stored
                std::memcpy(out, run.data(), pngRowBytes);
                if (state.depth < 8 && (width * state.depth) % 8) {
                    out[pngRowBytes - 1] &=
                        static_cast<uint8_t>(0xFF << (8 - (width * state.depth) % 8));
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
    state.rows.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        state.rows[static_cast<size_t>(y)] =
            state.pixels.data() + pngRowBytes * static_cast<size_t>(y);
    }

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
    if (!ok) throw Error("PNG encoding failed: " + state.error);
    return std::move(state.out);
}

}  // namespace vivi::tool
